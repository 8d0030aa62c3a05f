/*
 * Takes the command line's simulator options one argument at a time and checks their combinations
 * afterwards. take_sim_option answers true when it took the argument, false when it is not one of
 * these options, and a failure when the option is known but its value is bad. Since an option may
 * come before the --sim or --sim-run it depends on, check_sim_options belongs after the last
 * argument.
 */
#include "download/sim_options.h"

#include <charconv>
#include <cmath>

// The limits and choices are written out here by hand: a change to MAX_RUN_SECONDS or the bus
// widths must be made in this text and in the error messages as well.
const char* const download_sim_option_help =
    "\n"
    "Simulated board (no serial port needed, no I/O port is touched):\n"
    "  --sim              program a simulated board through a simulated PC UART and line;\n"
    "                     the console shows what it would show with a board\n"
    "  --sim-bus=16|32    width of the board's FLASH bus; default 32\n"
    "  --sim-flash=OUT    afterwards write the 16 MiB of FLASH to OUT, bank 0 then bank 1\n"
    "  --sim-flash-in=IN  the FLASH holds IN (up to 16 MiB, bank 0 then bank 1, e.g. OUT of an\n"
    "                     earlier run) at power-up instead of being blank (all 0xFF)\n"
    "  --sim-fault=LIST   faults to inject, comma-separated (may be given more than once):\n"
    "      drop@N, corrupt@N          the PC's byte N (from 0) is lost / arrives damaged\n"
    "      drop~R, corrupt~R          each byte the PC sends is lost / damaged with\n"
    "                                 probability R (0 to 1)\n"
    "      board-drop@N, board-corrupt@N, board-drop~R, board-corrupt~R\n"
    "                                 the same for the bytes the board sends\n"
    "      silent@N                   the board is not heard once the PC has sent N bytes\n"
    "      stuck=ADDR:BIT:LEVEL       FLASH byte ADDR has bit BIT (0-7) stuck at LEVEL (0/1)\n"
    "      never-ready=ADDR           the FLASH block holding ADDR never gets ready\n"
    "      seed=N                     seed of the random faults; default 1\n"
    "    numbers are decimal or 0x hexadecimal; FLASH addresses 0x70000000-0x70FFFFFF\n"
    "    e.g. --sim-fault=corrupt@5000,silent@300000,stuck=0x70000010:3:0,seed=7\n"
    "  --sim-run=SECONDS  after a successful download, reset the board in its normal boot (the\n"
    "                     core starts at 0x70000000) and run the image this long (simulated\n"
    "                     time, up to 3600): lamp changes and what the program sends on its\n"
    "                     UART are shown after the verdict; an access the board does not know\n"
    "                     stops the run with the address, the access and the PC (status 1)\n"
    "  --sim-lamps=FILE   write the run's lamp rows to FILE instead of standard output\n"
    "  --sim-uart-out=FILE  write what the program sends to FILE instead of standard output\n"
    "  A summary of the simulated run goes to standard error. A run that can never end (the\n"
    "  board faulted, or both ends wait for each other for good) is stopped with the reason\n"
    "  and status 1.\n";

namespace {

constexpr double MAX_RUN_SECONDS = 3600;

// `name=value`: true with the value when arg is that option.
bool option_value(const std::string& arg, const std::string& name, std::string& value) {
    // The length test comes first, so the character after the name exists. Requiring '=' there
    // keeps --sim-flash-in=X from matching --sim-flash, where the next character is '-'. With
    // --sim-flash= the value is empty and the result still true.
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// The options of the run after the download: true when `arg` is one of them and was taken.
Result<bool> take_run_option(const std::string& arg, SimOptions& sim) {
    std::string value;
    if (option_value(arg, "--sim-run", value)) {
        double seconds = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The whole text must be a number: for "10s" the parse stops at the s and the value is
        // refused. from_chars also reads "inf" and "nan", and a NaN would slip past both range
        // comparisons, so finiteness is tested on its own.
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
            seconds <= 0 || seconds > MAX_RUN_SECONDS) {
            return Failure{"--sim-run takes the seconds of simulated time to run (above 0, up to "
                           "3600), not '" +
                           value + "'."};
        }
        sim.run_seconds = seconds;
    } else if (option_value(arg, "--sim-lamps", value) || arg == "--sim-lamps") {
        // A bare --sim-lamps leaves value empty, so it gets the message about the missing name
        // instead of passing as an unknown argument.
        sim.lamps_out = value;
        if (value.empty()) {
            return Failure{"--sim-lamps needs the name of the file to write."};
        }
    } else if (option_value(arg, "--sim-uart-out", value) || arg == "--sim-uart-out") {
        sim.uart_out = value;
        if (value.empty()) {
            return Failure{"--sim-uart-out needs the name of the file to write."};
        }
    } else {
        return false;
    }
    return true;
}

} // namespace

Result<bool> take_sim_option(const std::string& arg, SimOptions& sim) {
    std::string value;
    if (arg == "--sim") {
        sim.enabled = true;
        return true;
    }
    // Only a plain false goes on to the options below; a failure or a taken option returns here.
    // Run options thus never set settings_given, and check_sim_options finds their misuse from
    // run_seconds and the file names.
    if (const Result<bool> run = take_run_option(arg, sim); !run || *run) {
        return run;
    }
    if (option_value(arg, "--sim-bus", value)) {
        // Compared as text, so 032 or 0x20 is refused.
        if (value == "16" || value == "32") {
            sim.bus_width = value == "16" ? 16 : 32;
        } else {
            return Failure{"The FLASH bus of the simulated board is 16 or 32 bits wide, not '" +
                           value + "'."};
        }
    } else if (option_value(arg, "--sim-flash", value) || arg == "--sim-flash") {
        sim.flash_out = value;
        if (value.empty()) {
            return Failure{"--sim-flash needs the name of the file to write."};
        }
    } else if (option_value(arg, "--sim-flash-in", value) || arg == "--sim-flash-in") {
        sim.flash_in = value;
        if (value.empty()) {
            return Failure{"--sim-flash-in needs the name of the file to read."};
        }
    } else if (option_value(arg, "--sim-fault", value)) {
        // Repeated options add up to one list: drop@5 and then seed=7 give "drop@5,seed=7". The
        // entries are not checked here but when the backend prepares.
        sim.faults += (sim.faults.empty() ? "" : ",") + value;
    } else {
        return false;
    }
    sim.settings_given = true;
    return true;
}

std::optional<std::string> check_sim_options(const SimOptions& sim) {
    if (sim.settings_given && !sim.enabled) {
        return "--sim-bus, --sim-flash, --sim-flash-in and --sim-fault go with --sim.";
    }
    if (sim.run_seconds > 0 && !sim.enabled) {
        return "--sim-run goes with --sim.";
    }
    // Zero stands for no run asked for, as take_run_option accepts only values above it. Since a
    // run needs --sim, this test ties the two files to --sim as well.
    if ((!sim.lamps_out.empty() || !sim.uart_out.empty()) && sim.run_seconds == 0) {
        return "--sim-lamps and --sim-uart-out go with --sim-run.";
    }
    return std::nullopt;
}

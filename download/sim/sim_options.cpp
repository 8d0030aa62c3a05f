/*
 * Turns the command-line words that concern the simulated board into fields of a SimOptions, and
 * builds the help text for them. take_sim_option handles one word per call: it tries the two bare
 * switches, passes the word to take_run_option, then tries the remaining settings. Values with a
 * grammar of their own, such as the fault list, are kept as text and parsed in
 * SimPortBackend::prepare. check_sim_options has to run after the last word, because the options
 * may come in any order and only the complete set shows a clash.
 */
#include "download/sim/sim_options.h"

#include "cosim/fault_help.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// The faults --sim-fault takes are listed from their table (cosim/line_faults.cpp).
const std::string sim_option_help =
    "\n"
    "Simulated board (no serial port needed, no I/O port is touched):\n"
    "  --sim              program a simulated board through a simulated PC UART and line;\n"
    "                     the console shows what it would show with a board\n"
    "  --sim-bus=16|32    width of the board's FLASH bus; default 32\n"
    "  --sim-flash=OUT    afterwards write the 16 MiB of FLASH to OUT, bank 0 then bank 1\n"
    "  --sim-flash-in=IN  the FLASH holds IN (up to 16 MiB, bank 0 then bank 1, e.g. OUT of an\n"
    "                     earlier run) at power-up instead of being blank (all 0xFF)\n"
    "  --sim-fault=LIST   faults to inject, comma-separated (may be given more than once):\n" +
    cosim::sim_fault_help() +
    "    numbers are decimal or 0x hexadecimal; FLASH addresses 0x70000000-0x70FFFFFF\n"
    "    e.g. --sim-fault=corrupt@5000,silent@300000,stuck=0x70000010:3:0,seed=7\n"
    "  --sim-run=SECONDS  after a successful download, reset the board in its normal boot (the\n"
    "                     core starts at 0x70000000) and run the image this long (simulated\n"
    "                     time, up to 3600): lamp changes and what the program sends on its\n"
    "                     UART are shown after the verdict; an access the board does not know\n"
    "                     stops the run with the address, the access and the PC (status 1)\n"
    "  --sim-lamps=FILE   write the run's lamp rows to FILE instead of standard output\n"
    "  --sim-uart-out=FILE  write what the program sends to FILE instead of standard output\n"
    "  --sim-timing=MODE  how long the FLASH parts take to program and erase, from their\n"
    "                     datasheet: typical (default), worst (every time the maximum), random\n"
    "                     (each part each time between the two, seeded by --sim-fault's seed)\n"
    "                     or random:SEED\n"
    "  --sim-port-access=NS  what one I/O-port access costs the simulated PC, in nanoseconds\n"
    "                     (50 to 100000), or fast (300) or slow (2000); default 1000\n"
    "  --sim-cpu-clock=MHZ  the board's core clock in MHz (1 to 200; default 36.864), its\n"
    "                     memories' wait states following it, or slow: the slowest plausible\n"
    "                     board (18.432 MHz, the slowest FLASH parts, the most wait states)\n"
    "  --sim-no-shortcuts  the board runs every round of every loop: no jump of its clock over\n"
    "                     a loop that waits for a device, no endless loop taken as a halt (the\n"
    "                     same results, much slower: for checking the simulator)\n"
    "  A summary of the simulated run goes to standard error. A run that can never end (the\n"
    "  board faulted, or both ends wait for each other for good) is stopped with the reason\n"
    "  and status 1.\n";

} // namespace

// Within one file, objects are initialised in the order of their definitions, so the string above
// is built before this pointer is taken. The string is const and keeps its buffer, so the pointer
// stays good until the program's static objects are destroyed.
const char* const download_sim_option_help = sim_option_help.c_str();

namespace {

// The limit also keeps the later conversion to nanoseconds in range: 3600 s is 3.6e12 ns, while a
// signed 64-bit count reaches about 9.2e18.
constexpr double MAX_RUN_SECONDS = 3600;

// The options of the run after the download: true when the word is one of them and was taken.
Result<bool> take_run_option(OptionWords& words, SimOptions& sim) {
    std::optional<std::string> value;
    // The assignment in the condition is intended: an empty optional means the word is not this
    // option, and the chain goes on to the next name.
    if ((value = words.value_of("--sim-run"))) {
        double seconds = 0;
        const auto [end, error] =
            std::from_chars(value->data(), value->data() + value->size(), seconds);
        // The whole value must be one number: "10s" parses as 10 but leaves `end` at the "s" and
        // is refused. from_chars also accepts "inf" and "nan"; a nan would pass both range
        // comparisons, so isfinite has to catch it.
        if (error != std::errc() || end != value->data() + value->size() ||
            !std::isfinite(seconds) || seconds <= 0 || seconds > MAX_RUN_SECONDS) {
            return Failure{"--sim-run takes the seconds of simulated time to run (above 0, up to "
                           "3600), not '" +
                           *value + "'."};
        }
        sim.run_seconds = seconds;
    } else if ((value = words.value_of("--sim-lamps"))) {
        sim.lamps_out = *value;
        // An empty name stands for "not given" in SimOptions, so accepting "--sim-lamps=" would
        // silently drop the request.
        if (value->empty()) {
            return Failure{"--sim-lamps needs the name of the file to write."};
        }
    } else if ((value = words.value_of("--sim-uart-out"))) {
        sim.uart_out = *value;
        if (value->empty()) {
            return Failure{"--sim-uart-out needs the name of the file to write."};
        }
    } else {
        // A successful Result holding false, unlike the Failures above: the word is left for the
        // caller to try elsewhere.
        return false;
    }
    // settings_given stays untouched here; check_sim_options recognises these options by their own
    // fields and has separate messages for them.
    return true;
}

// A PC polls its UART no faster than this (a port access crosses the chipset), and a port that
// answers slower than 0.1 ms is no UART.
constexpr uint32_t MIN_PORT_ACCESS_NS = 50;
constexpr uint32_t MAX_PORT_ACCESS_NS = 100'000;
// The two named speeds are returned without the range check, so they must lie within the limits
// above.
constexpr uint32_t FAST_PC_PORT_ACCESS_NS = 300;
constexpr uint32_t SLOW_PC_PORT_ACCESS_NS = 2000;

// Gives the access time in nanoseconds, or nullopt for an unusable value, which the caller turns
// into the message: "fast" and "300" both give 300.
std::optional<uint32_t> port_access_ns(const std::string& text) {
    if (text == "fast") {
        return FAST_PC_PORT_ACCESS_NS;
    }
    if (text == "slow") {
        return SLOW_PC_PORT_ACCESS_NS;
    }
    uint32_t ns = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ns);
    // Both limits are themselves allowed. "0x100" is refused because parsing stops at the "x", and
    // a number too large for 32 bits because from_chars reports it as an error instead of
    // wrapping.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        ns < MIN_PORT_ACCESS_NS || ns > MAX_PORT_ACCESS_NS) {
        return std::nullopt;
    }
    return ns;
}

} // namespace

Result<bool> take_sim_option(OptionWords& words, SimOptions& sim) {
    std::optional<std::string> value;
    if (words.word() == "--sim") {
        sim.enabled = true;
        return true;
    }
    if (words.word() == "--sim-no-shortcuts") {
        sim.shortcuts = false;
        // Set here as well because this branch returns before the shared assignment at the end.
        sim.settings_given = true;
        return true;
    }
    // A Failure and a true both go straight back to the caller; only a plain false continues with
    // the names below. `!run` must be tested first, since `*run` needs a value.
    if (const Result<bool> run = take_run_option(words, sim); !run || *run) {
        return run;
    }
    if ((value = words.value_of("--sim-bus"))) {
        // Compared as text, so other spellings of the same width, such as "016", are refused.
        if (*value == "16" || *value == "32") {
            sim.bus_width = *value == "16" ? 16 : 32;
        } else {
            return Failure{"The FLASH bus of the simulated board is 16 or 32 bits wide, not '" +
                           *value + "'."};
        }
    } else if ((value = words.value_of("--sim-flash"))) {
        sim.flash_out = *value;
        if (value->empty()) {
            return Failure{"--sim-flash needs the name of the file to write."};
        }
    } else if ((value = words.value_of("--sim-flash-in"))) {
        sim.flash_in = *value;
        if (value->empty()) {
            return Failure{"--sim-flash-in needs the name of the file to read."};
        }
    } else if ((value = words.value_of("--sim-fault"))) {
        // Repeated lists are joined, not replaced: "silent@300000" followed by "seed=7" becomes
        // "silent@300000,seed=7".
        sim.faults += (sim.faults.empty() ? "" : ",") + *value;
    } else if ((value = words.value_of("--sim-timing"))) {
        // Cannot be judged yet: parsing it needs the seed from the fault list, which may still
        // follow on the line.
        sim.flash_timing = *value;
    } else if ((value = words.value_of("--sim-cpu-clock"))) {
        sim.core_clock = *value;
    } else if ((value = words.value_of("--sim-port-access"))) {
        const std::optional<uint32_t> ns = port_access_ns(*value);
        if (!ns) {
            return Failure{"--sim-port-access takes nanoseconds from " +
                           std::to_string(MIN_PORT_ACCESS_NS) + " to " +
                           std::to_string(MAX_PORT_ACCESS_NS) + ", fast or slow, not '" + *value +
                           "'."};
        }
        sim.port_access_ns = *ns;
    } else {
        return false;
    }
    // Reached only when one of the branches above has taken its value; the refusals have returned
    // by then.
    sim.settings_given = true;
    return true;
}

std::optional<std::string> check_sim_options(const SimOptions& sim) {
    if (sim.settings_given && !sim.enabled) {
        return "--sim-bus, --sim-flash, --sim-flash-in, --sim-fault, --sim-timing, "
               "--sim-port-access, --sim-cpu-clock and --sim-no-shortcuts go with --sim.";
    }
    if (sim.run_seconds > 0 && !sim.enabled) {
        return "--sim-run goes with --sim.";
    }
    // Comparing with exactly 0 is sound: it is the default, and take_run_option accepts only
    // values above it.
    if ((!sim.lamps_out.empty() || !sim.uart_out.empty()) && sim.run_seconds == 0) {
        return "--sim-lamps and --sim-uart-out go with --sim-run.";
    }
    return std::nullopt;
}

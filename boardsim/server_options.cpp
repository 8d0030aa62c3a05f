/*
 * Turns the words of the command line into one ServerOptions value, or a one-line reason why they
 * make no run. parse_server_options() walks the words and hands each to apply(), which checks it
 * on its own and stores the result. Rules that join several options wait until the walk is over,
 * so the order of the words does not matter to them. What those rules need beyond the stored
 * values is kept in a Seen record on the side.
 */
#include "boardsim/server_options.h"

#include "base/option_words.h"
#include "cosim/core_timing_choice.h"
#include "cosim/flash_timing_choice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace boardsim {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets main.cpp link to it. The defaults in the text are written by hand and must
// follow ServerOptions: 0.2 seconds is its milliseconds(200), and the idle time of 2 its
// seconds(2).
const char* const SERVER_USAGE =
    "Usage: boardsim --pty|--socket=PATH [options]\n"
    "Serves a simulated board (ROM serial loader, 38,400 bytes of RAM, two 8 MB FLASH banks) on a\n"
    "serial line for download and serput: the host sends the boot code to the loader as to a real\n"
    "board.\n"
    "\n"
    "  --pty              make a pseudo-terminal and print its path: give it to --device=PATH;\n"
    "                     the speeds the host sets there are the speeds of the line\n"
    "  --socket=PATH      listen on a unix socket at PATH and serve the first connection; a\n"
    "                     socket has no speed: host and board are taken to agree, and the board's\n"
    "                     clock runs as fast as it can instead of with the wall clock\n"
    "  --bus=16|32        FLASH data bus width (default 32)\n"
    "  --flash-out=FILE   at the completion signal, write the 16 MiB of FLASH (bank 0, bank 1)\n"
    "  --flash-in=FILE    the FLASH holds FILE at power-up (up to 16 MiB, bank 0 then bank 1),\n"
    "                     e.g. the --flash-out of an earlier run, instead of being blank\n"
    "  --boot=serial|flash  serial (default): the ROM loader waits for the boot code; flash: the\n"
    "                     normal boot, the core runs what the FLASH holds from 0x70000000 and\n"
    "                     its UART is the line, at the speed the program sets; the board runs\n"
    "                     until the host closes the line (status 0) or it faults (status 1)\n"
    "  --lamps=FILE       write a row for each change of the board's eight lamps (port 0) to\n"
    "                     FILE; with --boot=flash the rows go to standard error without it\n"
    "  --show-uart        with --boot=flash: show what the program sends on its UART as text on\n"
    "                     standard error, as the program sent it, whatever speed the host\n"
    "                     listens at; the line still carries it to the host\n"
    "  --fault=LIST       comma-separated faults: stuck=ADDRESS:BIT:LEVEL (a FLASH bit that does\n"
    "                     not change), never-ready=ADDRESS (a FLASH block that never gets ready),\n"
    "                     silent-after=N (the board sends nothing once N host bytes arrived)\n"
    "  --timing=MODE      FLASH program and erase times from the parts' datasheet: typical\n"
    "                     (default), worst (the maximum), random or random:SEED (each part\n"
    "                     each time between the two)\n"
    "  --cpu-clock=MHZ    the board's core clock in MHz (1 to 200; default 36.864), its\n"
    "                     memories' wait states following it, or slow: the slowest plausible\n"
    "                     board (18.432 MHz, the slowest FLASH parts, the most wait states)\n"
    "  --no-shortcuts     the board runs every round of every loop: no jump of its clock over a\n"
    "                     loop that waits for a device, no endless loop taken as a halt (the\n"
    "                     same results, more of the machine's time: for checking the simulator)\n"
    "  --reset=SECONDS    release the board's reset this long after the host opened the line\n"
    "                     (default 0.2); --reset=signal: only when boardsim gets SIGUSR1, which\n"
    "                     releases it at any time\n"
    "  --capture=FILE     no board: record every byte the host sends in FILE\n"
    "  --capture-idle=SECONDS  end the capture this long after the last byte (default 2)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Prints \"boardsim: board on PATH\" (or \"capture on PATH\") when the line is ready. Ends "
    "with\n"
    "status 0 after the board's completion signal (or the capture), 1 on a board fault, when\n"
    "the host leaves before the board finished, and on any other failure.\n";

namespace {

// One day. The two error messages for times in apply() spell this limit out as 86400, so they
// change with it.
constexpr double MAX_SECONDS = 86400;

// Accepts a decimal number of seconds that fills the whole text, from 0 to MAX_SECONDS. "0.2"
// gives 200 ms; "2s" is refused because the number ends before the 's'. On failure `value` is left
// as it was.
bool parse_seconds(std::string_view text, std::chrono::milliseconds& value) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan". A NaN is neither below 0 nor above the limit, so the
    // range tests alone would let it through.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds < 0 || seconds > MAX_SECONDS) {
        return false;
    }
    // Rounded to the nearest millisecond, not cut off: 1.2346 seconds is 1234.6 ms and becomes
    // 1235.
    value = std::chrono::milliseconds(std::llround(seconds * 1000));
    return true;
}

// What the final checks need and ServerOptions cannot tell. Its line is Pty from the start, so
// --pty leaves no trace there, and --bus=32 just stores the default again, yet must still clash
// with --capture.
struct Seen {
    bool pty = false;
    bool socket = false;
    bool board_option = false; // an option that needs a board
};

// The options that take a value, as --name=VALUE or as the next word (base/option_words.h).
constexpr std::string_view VALUE_OPTIONS[] = {
    "--socket", "--bus",   "--flash-out", "--flash-in", "--boot",         "--lamps",
    "--fault",  "--reset", "--timing",    "--capture",  "--capture-idle", "--cpu-clock"};

// Compares the bare name, without "=VALUE". A new option with a value must be added to the list,
// or its value is never fetched and apply() sees an empty one.
bool takes_value(std::string_view name) {
    return std::find(std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS), name) !=
           std::end(VALUE_OPTIONS);
}

// Takes the current word, and the value after it if it is one, into `options`; the reason when
// it cannot be used.
std::optional<std::string> apply(OptionWords& words, ServerOptions& options, Seen& seen) {
    // The name is a view into `arg`, which therefore has to stay alive and unchanged. "--bus=16"
    // gives "--bus"; with no '=' find() returns npos and the name is the whole word.
    const std::string arg = words.word();
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    std::optional<std::string> given;
    if (takes_value(name)) {
        given = words.value_of(name);
        if (words.missing_value()) {
            return *words.missing_value();
        }
    }
    // The second half catches a value on an option that takes none: "--pty=x" has nothing in
    // `given`, but its '=' makes this true, so the !has_value test refuses it.
    const bool has_value = given.has_value() || arg.find('=') != std::string::npos;
    // An absent value and an empty one both look empty here, so the branches that test
    // !value.empty() refuse either.
    const std::string_view value = given ? std::string_view(*given) : std::string_view();
    // Quotes the option as it was typed: "--bus=8" stays as it is, and "--bus 8" gets its second
    // word added back.
    const std::string bad = "bad option '" + arg +
                            (given && arg.find('=') == std::string::npos ? " " + *given : "") + "'";
    // Each branch tests the name together with the form of its value. A known name with a value
    // outside its fixed choices, such as "--bus=8", matches none of them and ends in the last else
    // like an unknown name.
    if ((name == "--help" || name == "-h") && !has_value) {
        options.help = true;
    } else if (name == "--version" && !has_value) {
        options.version = true;
    } else if (name == "--pty" && !has_value) {
        seen.pty = true;
        options.line = LineKind::Pty;
    } else if (name == "--socket" && !value.empty()) {
        seen.socket = true;
        options.line = LineKind::Socket;
        options.socket_path = value;
    } else if (name == "--bus" && (value == "16" || value == "32")) {
        seen.board_option = true;
        options.bus_width_pins = value == "16" ? board::BUS_PINS_16 : board::BUS_PINS_32;
    } else if (name == "--flash-out" && !value.empty()) {
        seen.board_option = true;
        options.flash_out = value;
    } else if (name == "--flash-in" && !value.empty()) {
        seen.board_option = true;
        options.flash_in = value;
    } else if (name == "--boot" && (value == "serial" || value == "flash")) {
        seen.board_option = true;
        options.boot = value == "flash" ? board::BootMode::Flash : board::BootMode::SerialLoader;
    } else if (name == "--lamps" && !value.empty()) {
        seen.board_option = true;
        options.lamps_out = value;
    } else if (name == "--show-uart" && !has_value) {
        seen.board_option = true;
        options.show_uart = true;
    } else if (name == "--fault" && has_value) {
        seen.board_option = true;
        // The plan collected so far goes in, and the returned one replaces it only on success.
        Result<cosim::FaultPlan> plan =
            cosim::parse_fault_list(value, cosim::FaultRoad::Boardsim, options.faults);
        if (!plan) {
            return bad + ": " + plan.reason();
        }
        options.faults = std::move(*plan);
    } else if (name == "--timing" && has_value) {
        seen.board_option = true;
        // The seed comes from a freshly made FaultPlan, not from options.faults, so it is the same
        // whether --fault stands before or after --timing.
        const Result<board::FlashTimingModel> timing =
            cosim::parse_flash_timing(value, cosim::FaultPlan{}.seed);
        if (!timing) {
            return bad + ": " + timing.reason();
        }
        options.flash_timing = *timing;
    } else if (name == "--cpu-clock" && has_value) {
        seen.board_option = true;
        const Result<board::CoreTiming> core = cosim::parse_core_timing(value);
        if (!core) {
            return bad + ": " + core.reason();
        }
        options.core_timing = *core;
    } else if (name == "--no-shortcuts" && !has_value) {
        seen.board_option = true;
        options.shortcuts = false;
    } else if (name == "--reset" && value == "signal") {
        seen.board_option = true;
        options.reset_delay.reset();
    } else if (name == "--reset" && has_value) {
        seen.board_option = true;
        std::chrono::milliseconds delay{};
        if (!parse_seconds(value, delay)) {
            return bad + ": the reset delay is SECONDS (0 to 86400) or 'signal'";
        }
        options.reset_delay = delay;
    } else if (name == "--capture" && !value.empty()) {
        // Neither capture option sets board_option, since that flag is what --capture is later
        // checked against.
        options.capture_file = value;
    } else if (name == "--capture-idle" && has_value) {
        if (!parse_seconds(value, options.capture_idle)) {
            return bad + ": the idle time is SECONDS (0 to 86400)";
        }
    } else {
        // Unknown names end here, and so do known ones whose value has the wrong form.
        return bad;
    }
    return std::nullopt;
}

} // namespace

// Stops at the first word that cannot be used. The checks after the loop see the final values, so
// "--flash-out=F --boot=flash" is refused in either order.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& args) {
    ServerOptions options;
    Seen seen;
    OptionWords words(args);
    while (words.next()) {
        if (auto reason = apply(words, options, seen)) {
            return Failure{*reason};
        }
    }
    // Help and version need no line, so they leave before the checks that ask for one. The loop
    // has already run to its end, so "--help --bus=8" still reports the bad option.
    if (options.help || options.version) {
        return options;
    }
    // The two flags are equal when neither option was given and when both were; both cases are
    // refused.
    if (seen.pty == seen.socket) {
        return Failure{"give exactly one of --pty and --socket=PATH"};
    }
    if (!options.capture_file.empty() && seen.board_option) {
        return Failure{"--capture runs no board: --bus, --flash-in, --flash-out, --boot, --lamps, "
                       "--show-uart, --fault, --timing, --cpu-clock, --no-shortcuts and --reset do "
                       "not go with "
                       "it"};
    }
    if (options.boot == board::BootMode::Flash && !options.flash_out.empty()) {
        return Failure{"--flash-out is written at the boot code's completion signal: it goes with "
                       "--boot=serial"};
    }
    // Serial is the default boot, so --show-uart without any --boot is refused too.
    if (options.boot != board::BootMode::Flash && options.show_uart) {
        return Failure{
            "--show-uart shows the text of a program in FLASH: it goes with --boot=flash"};
    }
    return options;
}

} // namespace boardsim

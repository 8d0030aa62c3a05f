/*
 * Turns the words of a command line into DownloadOptions, or into the reason why they cannot be
 * used. One pass over the words fills the options and refuses values that are malformed on their
 * own. Rules that join several options wait until the pass is over, because options may come in
 * any order. Positional words are only gathered here, without a check of their number or meaning.
 */
#include "download/command_line.h"

#include "base/option_words.h"

#include <cstring>
#include <string>

// The limits in this text are typed out, while the parser takes several of its own from constants
// such as IMAGE_STAMP_LENGTH, BLOCK_LENGTH and FLASH_SIZE. A change to one of those has to be
// carried over here and into the parser's messages by hand.
const char* const download_option_help =
    "\n"
    "  <filename>    image to program into the board's FLASH (at most 16777216 bytes)\n"
    "  <comm port>   1 to 4 for COM1 (0x3F8), COM2 (0x2F8), COM3 (0x3E8), COM4 (0x2E8);"
    " default 1\n"
    "  <baud rate>   9600, 19200, 28800, 38400, 57600 or 115200; default 115200\n"
    "\n"
    "Options (anywhere on the line):\n"
    "  --stamp=TEXT  write TEXT (1 to 17 characters, zero-padded) after every \" - \" in the\n"
    "                first block of the image that contains one\n"
    "  --device=PATH reach the board through a serial device (a USB serial adapter,\n"
    "                /dev/ttyS0, a pseudo-terminal) instead of the UART's I/O ports;\n"
    "                <comm port> is still checked but then chooses nothing\n"
    "  --device=auto the one USB serial adapter present (named on standard error);\n"
    "                BOARDKIT_DEVICE in the environment stands for --device when it is\n"
    "                not given\n"
    "  --list        list the serial devices present\n"
    "  --trace=FILE  write a time-stamped log of the UART set-up and of every byte sent\n"
    "                and received to FILE\n"
    "  --baud=N      the baud rate, as <baud rate> takes it, without a <comm port> before it\n"
    "                (which means nothing with --device); both given must agree\n"
    "  --any-file    program the file even when it looks like a program not yet converted\n"
    "                (a PE executable, which begins with MZ, or an ELF file)\n"
    "  --verify      compare the FLASH with the image (padded with zeros to whole 1024-byte\n"
    "                blocks) without erasing or writing; exit status 0 when they are equal,\n"
    "                1 and the address ranges that differ on standard error otherwise\n"
    "  --only-changed\n"
    "                program only the erase blocks whose contents differ from the image, erase\n"
    "                only those that are not blank, and check the CRC-32 of the whole image\n"
    "  --compress    send the blocks compressed (LZMA2) through a second stage loaded into\n"
    "                the board's RAM: every erase block of the image, or with --only-changed\n"
    "                those that differ; blank erase blocks are not erased\n"
    "  --read=FILE --length=BYTES [--start=ADDRESS]\n"
    "                write BYTES of the FLASH from ADDRESS (default 0x70000000, a multiple of\n"
    "                1024) into FILE; no <filename> then\n"
    "  --erase [--start=ADDRESS --length=BYTES]\n"
    "                erase the erase blocks that hold the range, or the whole FLASH without\n"
    "                --length; no <filename> then\n"
    "  --timeout=SECONDS\n"
    "                end a wait for the board (the loader's answer, the erase, the verdict)\n"
    "                that lasts SECONDS as a failure; default: wait as long as it takes\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n";

// The ./ forms work because the parser compares -h as a whole word and looks for -- only at the
// start of a word, so both end up among the positional words.
const char* const download_closing_help =
    "\n"
    "Exit status: 0 when the image was programmed, 1 otherwise; 128 + N when the signal N\n"
    "(Ctrl-C, SIGTERM, SIGHUP) stopped the run, which still puts the serial device back.\n"
    "The reason for a failure goes to standard error before 'Failed to program', and on\n"
    "success a summary.\n"
    "An option's value may also follow it as the next word (--device /dev/ttyUSB0), unless\n"
    "the value begins with --: that one is given as --option=VALUE.\n"
    "A file named -h can be given as ./-h.\n"
    "A file whose name begins with -- can be given as ./--name.\n";

namespace {

// A day: longer than any wait of a sound download, and far from overflowing the clock.
constexpr std::chrono::seconds LONGEST_TIMEOUT{24 * 60 * 60};

// A whole number in decimal or, after 0x, hexadecimal, up to 2^32 - 1.
std::optional<uint32_t> parse_number(const std::string& value) {
    // The base is chosen by the prefix alone, so 010 is ten and not an octal eight. A bare 0x
    // leaves no digits and is refused below.
    const bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
    const std::string digits = hex ? value.substr(2) : value;
    // The length limits keep std::stoull from overflowing and throwing, and they count leading
    // zeros too. The character test refuses signs and spaces, which std::stoull would accept.
    if (digits.empty() || digits.size() > (hex ? 8 : 10) ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long number = std::stoull(digits, nullptr, hex ? 16 : 10);
    // Eight hexadecimal digits cannot exceed the limit, but ten decimal ones can: 4294967296 is
    // refused here.
    if (number > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(number);
}

// Only one task besides the download on a command line.
std::optional<std::string> set_task(DownloadOptions& options, FlashTask task) {
    // FlashTask::download is the initial value and stands for no task chosen yet. Giving the same
    // task twice is accepted.
    if (options.task != FlashTask::download && options.task != task) {
        return "Choose one of --verify, --only-changed, --read and --erase.";
    }
    options.task = task;
    return std::nullopt;
}

// --start and --length: where they belong and that they name a part of the FLASH.
std::optional<std::string> check_range(const DownloadOptions& options) {
    const bool ranged = options.task == FlashTask::read || options.task == FlashTask::erase;
    if (!ranged && (options.start || options.length)) {
        return "--start and --length go with --read or --erase.";
    }
    if (options.task == FlashTask::read && !options.length) {
        return "--read needs --length: the bytes to read.";
    }
    // An erase with neither option means the whole FLASH, so a start alone is refused rather than
    // taken for an erase of everything behind it.
    if (options.task == FlashTask::erase && options.start && !options.length) {
        return "--erase with --start needs --length: the bytes to erase.";
    }
    // The sums are made in 64 bits. In 32 bits, 0x70000400 + 0xFFFFFC00 would wrap to 0x70000000
    // and pass as a range inside the FLASH. The test against FLASH_BASE comes first, so the
    // subtraction for the block alignment cannot go below zero.
    const uint64_t start = options.start.value_or(FLASH_BASE);
    if (start < FLASH_BASE || start >= uint64_t{FLASH_BASE} + FLASH_SIZE ||
        (start - FLASH_BASE) % BLOCK_LENGTH != 0) {
        return "--start needs a FLASH address from 0x70000000 to 0x70FFFC00, a multiple of 1024.";
    }
    // The end may touch the end of the FLASH but not pass it: from 0x70FFFC00, 1024 bytes are the
    // most. Unlike the start, the length need not be a multiple of the block length.
    if (options.length &&
        (*options.length == 0 || start + *options.length > uint64_t{FLASH_BASE} + FLASH_SIZE)) {
        return "--length needs 1 to " + std::to_string(uint64_t{FLASH_BASE} + FLASH_SIZE - start) +
               " bytes: the range must end inside the FLASH.";
    }
    return std::nullopt;
}

// --timeout=SECONDS: a whole number of seconds, at least one.
std::optional<std::chrono::seconds> parse_timeout(const std::string& value) {
    // Digits only, so -1 and 1.5 are refused, and at most six of them, which std::stol can convert
    // without throwing.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 6) {
        return std::nullopt;
    }
    const std::chrono::seconds timeout{std::stol(value)};
    // Six digits still allow 0 and 999999, which are refused here; 86400 is the largest value
    // taken.
    if (timeout < std::chrono::seconds(1) || timeout > LONGEST_TIMEOUT) {
        return std::nullopt;
    }
    return timeout;
}

} // namespace

// The first word that cannot be used ends the parse with its reason. Help, version and list
// requests are only noted, so a wrong option on the same line still makes the parse fail.
Result<DownloadOptions> parse_download_command_line(const std::vector<std::string>& args) {
    DownloadOptions options;
    OptionWords words(args);
    while (words.next()) {
        const std::string& arg = words.word();
        if (arg == "-h") {
            options.show_help = true;
            continue;
        }
        // Only a word that begins with two dashes counts as a long option. One with a single dash,
        // other than -h, is kept as a positional argument.
        if (arg.rfind("--", 0) != 0) {
            options.positional.push_back(arg);
            continue;
        }
        std::optional<std::string> value;
        if (arg == "--help") {
            options.show_help = true;
        } else if (arg == "--version") {
            options.show_version = true;
        } else if (arg == "--list") {
            options.list_devices = true;
        } else if (arg == "--any-file") {
            options.any_file = true;
        } else if (arg == "--compress") {
            options.compress = true;
        } else if (arg == "--verify" || arg == "--only-changed" || arg == "--erase") {
            // The condition above admits just these three words, so the last case can only be
            // --erase.
            const FlashTask task = arg == "--verify"         ? FlashTask::verify
                                   : arg == "--only-changed" ? FlashTask::changed
                                                             : FlashTask::erase;
            if (auto clash = set_task(options, task)) {
                return Failure{*clash};
            }
        } else if ((value = words.value_of("--read"))) {
            if (value->empty()) {
                return Failure{"--read needs the name of the file to write."};
            }
            if (auto clash = set_task(options, FlashTask::read)) {
                return Failure{*clash};
            }
            options.read_file = value;
        } else if ((value = words.value_of("--start"))) {
            // The test is for a parsed number, not for a nonzero one: 0 gets through here and is
            // refused by check_range. When the option is repeated, the last value stands.
            if (!(options.start = parse_number(*value))) {
                return Failure{"--start needs a FLASH address, such as 0x70010000."};
            }
        } else if ((value = words.value_of("--length"))) {
            if (!(options.length = parse_number(*value))) {
                return Failure{"--length needs a number of bytes, in decimal or after 0x."};
            }
        } else if ((value = words.value_of("--stamp"))) {
            if (value->empty() || value->size() > IMAGE_STAMP_LENGTH) {
                return Failure{"The stamp must be 1 to 17 characters long."};
            }
            // The array starts as zeros, so a shorter text is padded. A text of full length has no
            // zero behind it, and readers must go by the array's size. The size check above keeps
            // the copy inside the array.
            std::array<uint8_t, IMAGE_STAMP_LENGTH> stamp{};
            std::memcpy(stamp.data(), value->data(), value->size());
            options.stamp = stamp;
        } else if ((value = words.value_of("--device"))) {
            // An empty path must not fall back to the I/O ports: run as root, the image would
            // go to the real COM port.
            if (value->empty()) {
                return Failure{"--device needs the path of a serial device."};
            }
            options.device = value;
        } else if ((value = words.value_of("--trace"))) {
            options.trace = value;
        } else if ((value = words.value_of("--timeout"))) {
            const std::optional<std::chrono::seconds> timeout = parse_timeout(*value);
            if (!timeout) {
                return Failure{"--timeout needs a whole number of seconds from 1 to " +
                               std::to_string(LONGEST_TIMEOUT.count()) + "."};
            }
            options.timeout = timeout;
        } else if ((value = words.value_of("--baud"))) {
            // Kept as text; nothing here checks that it is a speed the downloader offers.
            options.baud = value;
        } else if (const Result<bool> taken = take_sim_option(words, options.sim); !taken) {
            return Failure{taken.reason()};
        } else if (!*taken) {
            // A known option without its value gets that reason first; only otherwise is the word
            // called unknown.
            return Failure{words.missing_value().value_or("Unknown option '" + arg +
                                                          "'. Try 'download --help'.")};
        }
    }
    // Runs for every task, since it also refuses a range given to a task that takes none.
    if (auto wrong = check_range(options)) {
        return Failure{*wrong};
    }
    // With no task option the task is still FlashTask::download, so --compress alone passes.
    if (options.compress && options.task != FlashTask::download &&
        options.task != FlashTask::changed) {
        return Failure{"--compress goes with a download, alone or with --only-changed."};
    }
    if (auto clash = check_sim_options(options.sim)) {
        return Failure{*clash};
    }
    if (options.sim.enabled && options.device) {
        return Failure{"Choose either --sim or --device, not both."};
    }
    return options;
}

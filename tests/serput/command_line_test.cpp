// The command line: usage, long options, the direction word and the option words, each judged
// by what the run then does to the console, the port requests and the recording UART.
#include "serput_run.h"

#include "serial/serial_device_list.h"
#include "serial/uart.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using Access = ScriptedUart::Access;

// Compared whole when arguments are missing, and as the start of the --help text, which goes on to
// the long options. A change to the program's wording has to be made here as well.
const char* const USAGE =
    "\nUsage:serput <filename> /<com#:1,2> [/g] [/f:...] [/d:n] [/n]\n"
    "\nOptions\n"
    "   /0,/1,/2: output direction. 0:file,1:COM1,2:COM2\n"
    "   /g      : no 4byte_head and 2byte_checksum is added.\n"
    "   /f:<xx> : output file name\n"
    "   /d:n    : baud rate. n=12(9600),6(19200),3(38400),2(57600),1(115200)\n"
    "   /n      : No COM port initialization (default when /f:<xx>)\n";

// What a run prints for the three bytes of ABC when no option adds a mode line: 0x61 + 0x62 + 0x63
// = 0x126.
const std::string ABC_LINES = transfer_text(3) + "checksum:0x126\n";

// A file name alone is still too few words: the direction is required, and without it no port is
// even requested.
TEST(SerputCommandLine, TooFewArgumentsPrintTheUsageWithStatusZero) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"file.bin"}}) {
        const SerputRun run = run_serput_in_process(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.text, USAGE);
        EXPECT_TRUE(run.port_requests.empty());
    }
}

// Help wins over the version when both are given, even if it comes second. The input file is never
// created, so these runs also show that the answer comes before the file is looked for.
TEST(SerputCommandLine, LongOptionsAreTakenAnywhereAndEndTheRun) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    const Case cases[] = {
        {{"--help"}, true},
        {{"--help", "in.bin", "/1"}, true},
        {{"in.bin", "/1", "/g", "--help"}, true},
        {{"-h"}, true},
        {{"in.bin", "/1", "-h"}, true},
        {{"--version", "-h"}, true},
        {{"--version"}, false},
        {{"in.bin", "--version", "/1"}, false},
    };
    SerputPlatform answering;
    answering.banner_first = false;
    for (const Case& c : cases) {
        const SerputRun run = run_serput_in_process(c.args, answering);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_TRUE(run.port_requests.empty()) << c.args[0];
        if (c.help) {
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with test.
            EXPECT_EQ(run.text.rfind(USAGE, 0), 0u) << c.args[0];
            EXPECT_NE(run.text.find("--version"), std::string::npos);
            EXPECT_NE(run.text.find("--device=PATH"), std::string::npos);
            EXPECT_NE(run.text.find("--device=auto"), std::string::npos);
            EXPECT_NE(run.text.find("--list"), std::string::npos);
        } else {
            EXPECT_EQ(run.text, "serput 2.84\n") << c.args[0];
        }
    }
}

TEST(SerputCommandLine, ListShowsTheSerialDevicesOfThisMachineAndSendsNothing) {
    SerputPlatform answering;
    answering.banner_first = false;
    const SerputRun run = run_serput_in_process({"in.bin", "/1", "--list"}, answering);
    EXPECT_EQ(run.status, 0);
    // The expected text is built from the real machine's devices at this moment, so the test holds
    // whatever is plugged in, provided nothing is connected or removed between the run and this
    // line.
    EXPECT_EQ(run.text, format_serial_devices(list_serial_devices(SYSTEM_ROOT)));
    EXPECT_TRUE(run.port_requests.empty());
}

// The first character is not looked at, and neither is anything after the second. '1' gives COM1,
// while other characters such as '3', '9' or 'g' give COM2. A word too short to have a second
// character gives no port, and so do '0', a space and 0xA0, whose low four bits are all zero.
TEST(SerputCommandLine, DirectionIsTheSecondCharacterOfTheSecondWord) {
    struct Case {
        std::string word;
        std::optional<uint16_t> base;
    };
    const Case cases[] = {
        {"/1", 0x3F8},           {"x1", 0x3F8},       {"/1xyz", 0x3F8},   {"/2", 0x2F8},
        {"/3", 0x2F8},           {"/9", 0x2F8},       {"/g", 0x2F8},      {"/0", std::nullopt},
        {"/", std::nullopt},     {"1", std::nullopt}, {"", std::nullopt}, {"/ ", std::nullopt},
        {"/\xA0", std::nullopt},
    };
    TempDir dir;
    const auto in = dir.file("abc.bin");
    write_file(in, ABC);
    for (const Case& c : cases) {
        // The model has to sit at the base the run will ask for. Where no port is expected the
        // base does not matter, since nothing should be written to it.
        ScriptedUart uart(c.base.value_or(0x3F8));
        SerputPlatform platform;
        platform.uart = &uart;
        const SerputRun run = run_serput_in_process({in.string(), c.word}, platform);
        EXPECT_EQ(run.status, 0) << c.word;
        // Even a run without a port makes one request, which then holds an empty optional. The
        // assertion also guards the index on the next line.
        ASSERT_EQ(run.port_requests.size(), 1u) << c.word;
        EXPECT_EQ(run.port_requests[0], c.base) << c.word;
        // With no port, nothing goes anywhere, yet size, progress and checksum are printed.
        EXPECT_EQ(run.text, ABC_LINES) << c.word;
        EXPECT_EQ(thr_bytes(uart), c.base ? framed(ABC) : std::vector<uint8_t>{}) << c.word;
    }
}

// Options start at the third word and, like the direction, are told apart by their second
// character, in either letter case: "-g" and "xN" work as "/g" and "/n" do. The number of a /d
// word is read from its fourth character on, so "/d12" gives 2 and "/d" gives 0. Words that match
// no option, and a second direction, are passed over in silence.
TEST(SerputCommandLine, OptionWordsSetDivisorRawModeAndNoInit) {
    struct Case {
        std::vector<std::string> options;
        // One line per recognised option, in command-line order and repeated if the option is, all
        // ahead of the transfer lines.
        std::string mode_lines;
        std::optional<uint16_t> divisor; // none: the UART is not set up
        bool raw;
    };
    const std::string graphic = "MODE:Graphic data transfer mode,No head & CheckSum\n";
    const std::string no_init = "MODE:No initialization\n";
    // The mode line shows the number as given, but the UART gets its low 16 bits: 70000 is
    // 0x11170, so 0x1170 is written, and -1 becomes 0xFFFF. When /d is repeated, the last one sets
    // the divisor. Without any, it is 3.
    const Case cases[] = {
        {{}, "", 3, false},
        {{"/d:12"}, "MODE:Divider=12\n", 12, false},
        {{"/d12"}, "MODE:Divider=2\n", 2, false},
        {{"/D:6"}, "MODE:Divider=6\n", 6, false},
        {{"/d:"}, "MODE:Divider=0\n", 0, false},
        {{"/d"}, "MODE:Divider=0\n", 0, false},
        {{"/d:-1"}, "MODE:Divider=-1\n", 0xFFFF, false},
        {{"/d:70000"}, "MODE:Divider=70000\n", 0x1170, false},
        {{"/d:12", "/d:1"}, "MODE:Divider=12\nMODE:Divider=1\n", 1, false},
        {{"/g"}, graphic, 3, true},
        {{"-g"}, graphic, 3, true},
        {{"/Graphics"}, graphic, 3, true},
        {{"/g", "/d:2", "/g"}, graphic + "MODE:Divider=2\n" + graphic, 2, true},
        {{"/n"}, no_init, std::nullopt, false},
        {{"xN"}, no_init, std::nullopt, false},
        {{"/x", "/", "q", "/1", "--verbose"}, "", 3, false},
    };
    TempDir dir;
    const auto in = dir.file("abc.bin");
    write_file(in, ABC);
    for (const Case& c : cases) {
        const std::string label = c.options.empty() ? "(none)" : c.options[0];
        ScriptedUart uart(0x3F8);
        SerputPlatform platform;
        platform.uart = &uart;
        std::vector<std::string> args = {in.string(), "/1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const SerputRun run = run_serput_in_process(args, platform);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.text, c.mode_lines + ABC_LINES) << label;

        EXPECT_EQ(thr_bytes(uart), c.raw ? ABC : framed(ABC)) << label;
        expect_thre_polled_before_each_byte(uart);
        if (c.divisor) {
            const auto high = static_cast<uint8_t>(*c.divisor >> 8);
            const auto low = static_cast<uint8_t>(*c.divisor);
            // Set-up writes 8N1, reads LCR back, then sets the divisor with the latch bit added to
            // that value (0x03 | 0x80 = 0x83), high byte first. For divisor 12 the two bytes are
            // 0x00 and 0x0C.
            const std::vector<Access> expected = {
                {true, UART_LCR, 0x03, 1}, {false, UART_LCR, 0x03, 1}, {true, UART_LCR, 0x83, 1},
                {true, UART_DLM, high, 1}, {true, UART_DLL, low, 1},   {true, UART_LCR, 0x03, 1}};
            // Stops the test before the range below could run past the end of a shorter log.
            ASSERT_GE(uart.accesses().size(), expected.size()) << label;
            EXPECT_EQ(std::vector<Access>(uart.accesses().begin(), uart.accesses().begin() + 6),
                      expected)
                << label;
        } else {
            // With /n the line settings must stay as they were, so data bytes are the only writes
            // allowed; one write to LCR would already break this.
            for (const Access& a : uart.writes()) {
                EXPECT_EQ(a.offset, UART_THR) << label;
            }
        }
    }
}

// Regression: the usual slips were read silently as the sender has always read them: the file and
// the direction swapped, an option or a serial device in the direction's place, a direction
// without its slash. They are still read so; a line on standard error says what was read and
// what to write.
TEST(SerputCommandLine, MisreadWordsGetAHintOnStandardError) {
    TempDir dir;
    const std::string in = dir.file("in.bin").string();
    // Sending the output to a file lets a word misread as COM1 or COM2 run to the end without a
    // port.
    const std::string out = "/f:" + dir.file("out.bin").string();
    write_file(in, ABC);
    const std::string directions = "a direction is /0 (no port), /1 (COM1) or /2 (COM2).\n";
    struct Case {
        std::vector<std::string> args;
        std::string text;
        std::string report;
    };
    // The hint changes nothing in the run: text is what the misread words produce, and only report
    // carries the advice. In the second row "/g" fills the direction's place, so no graphic mode
    // line appears. The last two rows expect an empty report, because "/0" is a proper direction
    // and a dash is accepted in place of the slash.
    const Case cases[] = {
        {{"/1", in},
         "\nCan't find the file.\n",
         "'/1' was read as the file to send and '" + in +
             "' as the direction: the file comes first (serput " + in +
             " /1).\n'/1': No such file or directory\n"},
        {{in, "/g", out},
         "MODE:Destination=the file\n" + ABC_LINES,
         "'/g' was read as the direction (COM2, by its second character), not as an option: the "
         "direction comes right after the file, /0 (no port), /1 (COM1) or /2 (COM2).\n"},
        {{in, "/dev/ttyUSB0", out},
         "MODE:Destination=the file\n" + ABC_LINES,
         "'/dev/ttyUSB0' was read as the direction (COM2, by its second character): a serial "
         "device is given as --device=/dev/ttyUSB0, with the direction /1 or /2.\n"},
        {{in, "1", out},
         "MODE:Destination=the file\n" + ABC_LINES,
         "'1' was read as the direction (no port, by its second character): " + directions},
        {{in, "COM1", out},
         "MODE:Destination=the file\n" + ABC_LINES,
         "'COM1' was read as the direction (COM2, by its second character): " + directions},
        {{in, "/0", out}, "MODE:Destination=the file\n" + ABC_LINES, ""},
        {{in, "-2", out}, "MODE:Destination=the file\n" + ABC_LINES, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const SerputRun run = run_serput_in_process(c.args);
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(run.report, c.report);
    }
}

} // namespace

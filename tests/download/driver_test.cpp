/*
 * Drives the downloader from its argument words to its exit status, with a scripted UART and a
 * fake board in place of a port. A test hands a TestPorts to run(); its factory notes the device
 * the options name, and the session's backend builds the UART and the board when a base is
 * prepared, then gives out the UART or a refusal when it is opened. What was asked for stays in
 * the TestPorts, which shows how far a run got before it ended. A few tests need no port and call
 * the banner, length, summary or parsing code directly.
 */
#include "download/banner.h"
#include "download/driver.h"
#include "download/image_check.h"
#include "download_run.h"
#include "fake_board.h"
#include "serial/device_choice.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// A UART with a board behind it at whatever base the driver asks for; records what it was
// asked for.
struct TestPorts {
    // Empty until the driver prepares a port, so an empty value proves that the run ended before
    // that step.
    std::optional<uint16_t> prepared_base;
    std::optional<std::string> device; // the serial device the options came to name
    // Set before the refusal is looked at: it says that the port was asked for, not that it was
    // had.
    bool opened = false;
    std::string refusal; // non-empty: the port cannot be had
    // Copied into the board when the port is prepared, so a test must change it before the run. A
    // lone '*' lets the run succeed; '^' in front of it makes the run fail.
    std::vector<uint8_t> verdict = {'*'};
    // Owned here and not by the backend, so that a test can still read the divisor and the
    // accesses once the session is gone. Null until a port is prepared. The board is built on the
    // UART and declared after it, so it is destroyed first.
    std::unique_ptr<ScriptedUart> uart;
    std::unique_ptr<FakeBoard> board;

    PortSessionFactory factory() {
        // Keeps a pointer to this object, as the backend keeps a reference: the TestPorts must
        // stay in place until the run is over.
        return [this](const DownloadOptions& options, const ConsoleStreams&) {
            device = options.device;
            return PortSession(std::make_unique<Backend>(*this));
        };
    }

    struct Backend final : PortBackend {
        explicit Backend(TestPorts& ports) : ports_(ports) {}
        std::optional<std::string> prepare(uint16_t base) override {
            ports_.prepared_base = base;
            ports_.uart = std::make_unique<ScriptedUart>(base, 1);
            ports_.board = std::make_unique<FakeBoard>(*ports_.uart);
            ports_.board->verdict = ports_.verdict;
            // Nothing returned means no objection, and the run goes on to open the port.
            return std::nullopt;
        }
        // Gives out the UART that prepare() built, so prepare() has to come first. The base given
        // here is not looked at, as the UART already sits at the prepared one.
        Result<PortIo*> open(uint16_t) override {
            ports_.opened = true;
            if (!ports_.refusal.empty()) {
                return Failure{ports_.refusal};
            }
            return ports_.uart.get();
        }
        TestPorts& ports_;
    };
};

// Takes the words after the program's own name. Pass false for banner_first where the run must
// print no banner, as with --help, --version and --list.
RunResult run(std::vector<std::string> args, TestPorts& ports, bool banner_first = true) {
    static const std::array<uint8_t, BOOT_IMAGE_LENGTH> boot{};
    return run_download_in_process(args, ports.factory(), boot, banner_first);
}

// Gives each test a directory of its own with an image of 1500 bytes, which makes two blocks.
// `dir` must stay declared above `image`, whose initializer uses it.
class Driver : public ::testing::Test {
protected:
    TempDir dir;
    std::string image = dir.file("app.img").string();
    void SetUp() override { write_file(image, std::vector<uint8_t>(1500, 0x5A)); }
};

TEST(Banner, TenLinesOf45WithTheWordsInOneColumn) {
    ASSERT_EQ(download_banner.size(), 10u);
    for (size_t i = 0; i < download_banner.size(); ++i) {
        const std::string_view line = download_banner[i];
        // ASSERT, because front(), back() and the substr calls below rely on the full width.
        ASSERT_EQ(line.size(), 45u) << "line " << i + 1;
        EXPECT_EQ(line.front(), '*');
        EXPECT_EQ(line.back(), '*');
    }
    EXPECT_EQ(download_banner[0], std::string(45, '*'));
    EXPECT_EQ(download_banner[9], std::string(45, '*'));
    EXPECT_EQ(download_banner[4].substr(27, 6), "Booter");
    EXPECT_EQ(download_banner[5].substr(27, 10), "Downloader");
    EXPECT_EQ(download_banner[6].substr(27, 7), "ver 1.0");
    // 43 blanks between two stars make up the 45 columns.
    EXPECT_EQ(download_banner[7], "*" + std::string(43, ' ') + "*");
}

TEST(ImageLength, RoundsUpToWholeBlocks) {
    // Sizes on both sides of a block's end: 1023 and 1024 both give one block, 1025 needs a
    // second, and 0 stays 0 instead of becoming a block.
    const std::pair<int64_t, int64_t> cases[] = {{0, 0},       {1, 1024},    {1023, 1024},
                                                 {1024, 1024}, {1025, 2048}, {2048, 2048}};
    for (auto [size, length] : cases) {
        EXPECT_EQ(image_length_for(size), length) << size;
    }
}

TEST(RunSummary, BlockSpeedIsMeasuredAgainstTheLine) {
    // The times start at 10 s, not at 0, so a summary that forgot to subtract the start would
    // show: 15.5 - 10 = 5.5 s in all, and 13.5 - 12 = 1.5 s for the erase.
    DownloadOutcome outcome;
    outcome.started = std::chrono::seconds(10);
    outcome.erase_started = std::chrono::seconds(12);
    outcome.blocks_started = std::chrono::milliseconds(13500);
    outcome.ended = std::chrono::milliseconds(15500);
    // 2 s of blocks for 11520 bytes: half of the 11520 bytes/s that 115200 bit/s carry.
    EXPECT_EQ(run_summary(outcome, 11520, 115200),
              "Programmed 11520 bytes in 5.500 s (erase 1.500 s); blocks at 5760 bytes/s, 50.0 % "
              "of the line's 11520 bytes/s at 115200 bit/s.");
    // With no time between the first block and the end there is nothing to divide by, so the
    // summary leaves the speed out. The erase now lasts until the end: 15.5 - 12 = 3.5 s.
    outcome.blocks_started = outcome.ended;
    EXPECT_EQ(run_summary(outcome, 0, 9600), "Programmed 0 bytes in 5.500 s (erase 3.500 s).");
}

// Follows the words through to the UART: the base shows which port was chosen, and the divisor is
// 115200 over the speed, so 9600 gives 12, 19200 gives 6 and 28800 gives 4.
TEST_F(Driver, CheckedArgumentsChooseThePortAndSpeed) {
    struct Case {
        std::vector<std::string> args; // after the image name
        std::string console;           // expected start of the text after the banner
        int status;
        uint16_t base; // 0: the port is never prepared
        uint16_t divisor;
    };
    // A port or speed given as a plain word is read by its leading digits, after any blanks: ' 3'
    // and '3abc' are both port 3, and further words are ignored. Numbers beyond 32 bits must not
    // wrap: 4294967297 is 2^32 + 1 and would otherwise pass as port 1. With both words wrong the
    // port is the one told of. The same speed given twice is accepted, two different ones are not,
    // and a bad speed word is refused even beside a good --baud.
    const Case cases[] = {
        {{}, "Waiting for the board", 0, 0x3F8, 1},
        {{"2"}, "Waiting for the board", 0, 0x2F8, 1},
        {{" 3", "9600"}, "Waiting for the board", 0, 0x3E8, 12},
        {{"3abc", "57600xyz", "extra", "args"}, "Waiting for the board", 0, 0x3E8, 2},
        {{"4", "28800"}, "Waiting for the board", 0, 0x2E8, 4},
        {{"0"}, "Invalid comm port.\n", 1, 0, 0},
        {{"5"}, "Invalid comm port.\n", 1, 0, 0},
        {{"-1"}, "Invalid comm port.\n", 1, 0, 0},
        {{"COM1"}, "Invalid comm port.\n", 1, 0, 0},
        {{"4294967297"}, "Invalid comm port.\n", 1, 0, 0},
        {{"9", "1"}, "Invalid comm port.\n", 1, 0, 0},
        {{"1", "14400"}, "Invalid baud rate.\n", 1, 0, 0},
        {{"1", "115201"}, "Invalid baud rate.\n", 1, 0, 0},
        {{"1", "4295082496"}, "Invalid baud rate.\n", 1, 0, 0}, // 2^32 + 115200
        // --device=P app.img 115200 read the speed as the port; --baud gives it without one.
        {{"--baud=9600"}, "Waiting for the board", 0, 0x3F8, 12},
        {{"--device=/dev/ttyUSB0", "--baud=57600"}, "Waiting for the board", 0, 0x3F8, 2},
        {{"--baud=28800", "3"}, "Waiting for the board", 0, 0x3E8, 4},
        {{"2", "19200", "--baud=19200"}, "Waiting for the board", 0, 0x2F8, 6},
        {{"--baud=14400"}, "Invalid baud rate.\n", 1, 0, 0},
        {{"--baud=fast"}, "Invalid baud rate.\n", 1, 0, 0},
        {{"--baud="}, "Invalid baud rate.\n", 1, 0, 0},
        {{"--baud", "9600"}, "Waiting for the board", 0, 0x3F8, 12},
        {{"--baud", "28800", "3"}, "Waiting for the board", 0, 0x3E8, 4},
        {{"--baud=4294977896"}, "Invalid baud rate.\n", 1, 0, 0}, // 2^32 + 9600
        {{"1", "1", "--baud=9600"}, "Invalid baud rate.\n", 1, 0, 0},
        {{"1", "9600", "--baud=115200"}, "", 1, 0, 0}, // two speeds: refused on standard error
    };
    for (const Case& c : cases) {
        TestPorts ports;
        std::vector<std::string> args = {image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, ports);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Only the start is compared, as a run that goes through prints more after it. A refused
        // run is held to the whole text below.
        EXPECT_EQ(r.console.substr(0, c.console.size()), c.console);
        EXPECT_EQ(r.status, c.status);
        if (c.base == 0) {
            EXPECT_EQ(r.console, c.console);
            EXPECT_FALSE(ports.prepared_base);
        } else {
            EXPECT_EQ(ports.prepared_base, c.base);
            EXPECT_EQ(ports.uart->divisor(), c.divisor);
            // The thirty blanks and the carriage return clear the progress shown on the line
            // before the verdict is written over it.
            EXPECT_TRUE(r.console.ends_with(std::string(30, ' ') + "\rSuccessfully programmed '" +
                                            image + "'.\n"));
        }
    }
}

// The console keeps the downloader's own messages; every reason beside them, and every refusal
// of an option, is on the report.
TEST_F(Driver, MessagesAndStatusesOfRunsThatEndEarly) {
    // The two texts are compared whole, so a message that moves from one stream to the other fails
    // the test.
    struct Case {
        std::vector<std::string> args;
        std::string console;
        std::string report;
    };
    // None of the named images exists, so a refusal that does not mention the file shows that the
    // words are checked before it is opened. Within the options, a missing --sim is told before
    // the value is judged: --sim-cpu-clock=slow gets the message about --sim. The second stamp is
    // 18 characters, one too many. For --read, 0x70000200 lies 512 bytes into a block, and from
    // 0x70FFFC00 only 0x400 bytes are left before the FLASH ends at 0x71000000, so 0x401 is
    // refused.
    const Case cases[] = {
        {{},
         "Usage: download <filename> {<comm port> {<baud rate>}}\n",
         "No image was named: give the file to program first.\n"},
        {{"no-such.img", "7"},
         "Invalid comm port.\n",
         "The comm port is 1, 2, 3 or 4 (COM1 to COM4), not '7'.\n"},
        {{"no-such.img", "1", "1"},
         "Invalid baud rate.\n",
         "The baud rate is 9600, 19200, 28800, 38400, 57600 or 115200, not '1'.\n"},
        {{"no-such.img"},
         "Could not open file 'no-such.img'.\n",
         "'no-such.img': No such file or directory\n"},
        {{"--bogus", "x.img"}, "", "Unknown option '--bogus'. Try 'download --help'.\n"},
        {{"x.img", "--stamp="}, "", "The stamp must be 1 to 17 characters long.\n"},
        {{"x.img", "--stamp=123456789012345678"},
         "",
         "The stamp must be 1 to 17 characters long.\n"},
        {{"x.img", "--sim-bus=16"},
         "",
         "--sim-bus, --sim-flash, --sim-flash-in, --sim-fault, --sim-timing, --sim-port-access, "
         "--sim-cpu-clock and --sim-no-shortcuts go with --sim.\n"},
        {{"x.img", "--sim-cpu-clock=slow"},
         "",
         "--sim-bus, --sim-flash, --sim-flash-in, --sim-fault, --sim-timing, --sim-port-access, "
         "--sim-cpu-clock and --sim-no-shortcuts go with --sim.\n"},
        {{"x.img", "--sim", "--sim-flash="},
         "",
         "--sim-flash needs the name of the file to write.\n"},
        {{"x.img", "--sim-run=1"}, "", "--sim-run goes with --sim.\n"},
        {{"x.img", "--sim", "--sim-lamps=l.txt"},
         "",
         "--sim-lamps and --sim-uart-out go with --sim-run.\n"},
        {{"x.img", "--sim", "--sim-run=0"},
         "",
         "--sim-run takes the seconds of simulated time to run (above 0, up to 3600), not '0'.\n"},
        {{"x.img", "--sim", "--sim-run=1s"},
         "",
         "--sim-run takes the seconds of simulated time to run (above 0, up to 3600), not '1s'.\n"},
        {{"x.img", "--sim", "--device=/dev/ttyUSB0"},
         "",
         "Choose either --sim or --device, not both.\n"},
        // An empty path fell back to the I/O ports: to the real COM port, run as root.
        {{"x.img", "--device="}, "", "--device needs the path of a serial device.\n"},
        // Regression: "--device PATH" was refused as an unknown option.
        {{"x.img", "--device", "--trace=t.log"},
         "",
         "--device needs a value: --device=VALUE, or --device VALUE when VALUE does not begin "
         "with --.\n"},
        {{"x.img", "--sim", "--sim-bus", "8"},
         "",
         "The FLASH bus of the simulated board is 16 or 32 bits wide, not '8'.\n"},
        {{"--sim-flash", "--sim", "x.img"},
         "",
         "--sim-flash needs a value: --sim-flash=VALUE, or "
         "--sim-flash VALUE when VALUE does not begin with --.\n"},
        {{"x.img", "--baud"},
         "",
         "--baud needs a value: --baud=VALUE, or --baud VALUE when VALUE does not begin with "
         "--.\n"},
        {{"x.img", "--timeout=0"},
         "",
         "--timeout needs a whole number of seconds from 1 to 86400.\n"},
        {{"x.img", "--timeout=1.5"},
         "",
         "--timeout needs a whole number of seconds from 1 to 86400.\n"},
        {{"x.img", "--timeout=86401"},
         "",
         "--timeout needs a whole number of seconds from 1 to 86400.\n"},
        {{"x.img", "--verify", "--only-changed"},
         "",
         "Choose one of --verify, --only-changed, --read and --erase.\n"},
        {{"--read=out.bin", "--erase"},
         "",
         "Choose one of --verify, --only-changed, --read and --erase.\n"},
        {{"x.img", "--verify", "--compress"},
         "",
         "--compress goes with a download, alone or with --only-changed.\n"},
        {{"--erase", "--compress"},
         "",
         "--compress goes with a download, alone or with --only-changed.\n"},
        {{"--read=out.bin"}, "", "--read needs --length: the bytes to read.\n"},
        {{"--erase", "--start=0x70000000"},
         "",
         "--erase with --start needs --length: the bytes to erase.\n"},
        {{"x.img", "--length=1024"}, "", "--start and --length go with --read or --erase.\n"},
        {{"--read=out.bin", "--length=1", "--start=0x70000200"},
         "",
         "--start needs a FLASH address from 0x70000000 to 0x70FFFC00, a multiple of 1024.\n"},
        {{"--read=out.bin", "--length=1", "--start=0x71000000"},
         "",
         "--start needs a FLASH address from 0x70000000 to 0x70FFFC00, a multiple of 1024.\n"},
        {{"--read=out.bin", "--length=0x401", "--start=0x70FFFC00"},
         "",
         "--length needs 1 to 1024 bytes: the range must end inside the FLASH.\n"},
        {{"--read=out.bin", "--length=12k"},
         "",
         "--length needs a number of bytes, in decimal or after 0x.\n"},
    };
    for (const Case& c : cases) {
        TestPorts ports;
        const RunResult r = run(c.args, ports);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.report, c.report);
        EXPECT_EQ(r.status, 1);
        // Each of these faults has to be found before the port is opened.
        EXPECT_FALSE(ports.opened);
    }
}

// Regression: the usual slips in the order of the arguments got nothing but "Invalid comm port."
// or "Invalid baud rate.", which left the user guessing what had been misread.
TEST_F(Driver, MisreadArgumentsAreExplainedWithWhatToWrite) {
    struct Case {
        std::vector<std::string> args;
        std::string console;
        std::string report;
    };
    // The hint depends on what the misread word looks like: a known speed, a device path or a COM
    // name in the port's place each gets its own advice, while 115000 gets the plain list of
    // speeds. With the device first, the image has slipped into the port's place, so both words
    // are named. /dev/null alone passes as an image name and is refused only when its size is to
    // be measured.
    const Case cases[] = {
        {{"--device=/dev/pts/3", image, "115200"},
         "Invalid comm port.\n",
         "'115200' was read as the comm port; give the speed as the third word or with "
         "--baud=115200.\n"},
        {{"/dev/ttyUSB0", image},
         "Invalid comm port.\n",
         "'/dev/ttyUSB0' was read as the image and '" + image +
             "' as the comm port: a serial device is given as --device=/dev/ttyUSB0 (download "
             "--device=/dev/ttyUSB0 " +
             image + ").\n"},
        {{image, "/dev/ttyUSB0"},
         "Invalid comm port.\n",
         "'/dev/ttyUSB0' was read as the comm port: a serial device is given as "
         "--device=/dev/ttyUSB0.\n"},
        {{image, "com2"},
         "Invalid comm port.\n",
         "'com2' was read as the comm port, which is given by its number: 2.\n"},
        {{image, "--baud=115000"},
         "Invalid baud rate.\n",
         "The baud rate is 9600, 19200, 28800, 38400, 57600 or 115200, not '115000'.\n"},
        {{image, "1", "/dev/ttyS0"},
         "Invalid baud rate.\n",
         "'/dev/ttyS0' was read as the baud rate: a serial device is given as "
         "--device=/dev/ttyS0.\n"},
        {{"/dev/null"},
         "",
         "'/dev/null' is a character device, not a regular file.\nCould not measure the size of "
         "'/dev/null': it must be a regular file. A serial device is given as "
         "--device=/dev/null.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TestPorts ports;
        const RunResult r = run(c.args, ports);
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.report, c.report);
        EXPECT_EQ(r.status, 1);
        // Opening a port on a misread word could reach a different device from the one the user
        // meant, so the explanation has to come first.
        EXPECT_FALSE(ports.opened);
    }
}

TEST_F(Driver, HelpShowsUsageAndOptions) {
    for (const char* help : {"--help", "-h"}) {
        TestPorts ports;
        // Help is given even though an image is named beside it, and the image is not programmed.
        const RunResult r = run({image, help}, ports, false);
        EXPECT_EQ(r.status, 0);
        // rfind from position 0 can match only at the very start, so 0 means that the text begins
        // with the usage line.
        EXPECT_EQ(r.console.rfind("Usage: download <filename> {<comm port> {<baud rate>}}\n", 0),
                  0u);
        for (const char* option :
             {"--stamp=TEXT", "--device=PATH", "--device=auto", "--list", "--trace=FILE",
              "--baud=N", "--timeout=SECONDS", "--sim-fault=LIST", "extra@N", "double@N"}) {
            EXPECT_NE(r.console.find(option), std::string::npos) << option;
        }
        EXPECT_TRUE(
            r.console.ends_with("A file whose name begins with -- can be given as ./--name.\n"));
        EXPECT_FALSE(ports.prepared_base);
    }
}

// The banner came before the version line.
TEST_F(Driver, VersionIsOneLineAlone) {
    // The second set of words would make a complete download; --version at its end must still win.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {image, "2", "--version"}}) {
        TestPorts ports;
        const RunResult r = run(args, ports, false);
        EXPECT_EQ(r.console, "download 1.0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(ports.opened);
    }
}

TEST_F(Driver, ListShowsTheSerialDevicesOfThisMachineAndTouchesNoPort) {
    TestPorts ports;
    // Port 7 would be refused in a download. Status 0 shows that --list answers before the other
    // words are judged.
    const RunResult r = run({"--list", image, "7"}, ports, false);
    EXPECT_EQ(r.status, 0);
    // Expected text and output come from the same listing of this machine, so the test holds with
    // any number of devices, none included.
    EXPECT_EQ(r.console, format_serial_devices(list_serial_devices(SYSTEM_ROOT)));
    EXPECT_FALSE(ports.prepared_base);
}

// Checks the order of precedence through the whole driver: the factory sees the options after the
// environment has been taken in, and TestPorts keeps the device they name at that point.
TEST_F(Driver, EnvironmentNamesTheDeviceWhenTheCommandLineDoesNot) {
    const ScopedEnvironment environment(DEVICE_ENVIRONMENT_VARIABLE, "/dev/ttyUSB7");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {{image}, "/dev/ttyUSB7"},
        {{image, "--device=/dev/pts/9"}, "/dev/pts/9"},
        {{image, "--sim"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TestPorts ports;
        const RunResult r = run(c.args, ports);
        EXPECT_EQ(r.status, 0) << r.console;
        // Compares the optionals themselves, so with --sim the device must be absent and not
        // merely an empty string.
        EXPECT_EQ(ports.device, c.device);
    }
}

TEST_F(Driver, LongOptionsAreTakenOutAnywhereAndDashFilesStillWork) {
    // Both names look like options when they stand alone, and -h is a real one.
    for (const char* name : {"--odd.img", "-h"}) {
        write_file(dir.path() / name, {1, 2, 3});
        TestPorts ports;
        // The path in front makes the word an image name, as it no longer begins with a dash.
        // Options stand before and after it, and '2' must still be taken as the comm port. A
        // repeated --stamp is accepted.
        const RunResult r =
            run({"--stamp=v1", dir.path().string() + "/./" + name, "--stamp=v2", "2"}, ports);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(ports.prepared_base, 0x2F8);
        // The file's 3 bytes fill one block, which shows that the file itself was programmed.
        EXPECT_EQ(ports.board->flash_length, 1024u);
    }
}

// Regression: "--device PATH" and the other options with a space before their value were refused
// as unknown options.
TEST_F(Driver, EveryOptionTakesItsValueAfterEqualsOrAsTheNextWord) {
    const std::string trace = dir.file("t.log").string();
    // The same three options are written once as one word with an equals sign and once as two
    // words; both must parse to the same result.
    for (const bool spaced : {false, true}) {
        std::vector<std::string> args;
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"--stamp", "v1"}, {"--device", "/dev/pts/77"}, {"--trace", trace}}) {
            if (spaced) {
                args.insert(args.end(), {name, value});
            } else {
                args.push_back(name + "=" + value);
            }
        }
        args.push_back(image);
        args.push_back("2");
        SCOPED_TRACE(testing::PrintToString(args));
        // Only the parser runs here, so neither the device nor the trace file has to exist.
        const Result<DownloadOptions> options = parse_download_command_line(args);
        ASSERT_TRUE(options) << options.reason();
        EXPECT_EQ(options->device, "/dev/pts/77");
        EXPECT_EQ(options->trace, trace);
        ASSERT_TRUE(options->stamp);
        // Looks at the second character of 'v1', enough to tell that the value arrived and not the
        // word after it.
        EXPECT_EQ(options->stamp->at(1), '1');
        EXPECT_EQ(options->positional, (std::vector<std::string>{image, "2"}));
    }
    // --sim takes no value, so the word after it must be read as the next option, while each of
    // the others takes the word that follows.
    const char* const sim_words[] = {"--sim",       "--sim-bus",   "16",
                                     "--sim-flash", "out.bin",     "--sim-flash-in",
                                     "in.bin",      "--sim-fault", "seed=3"};
    const Result<DownloadOptions> sim = parse_download_command_line(
        std::vector<std::string>(std::begin(sim_words), std::end(sim_words)));
    ASSERT_TRUE(sim) << sim.reason();
    EXPECT_EQ(sim->sim.bus_width, 16u);
    EXPECT_EQ(sim->sim.flash_out, "out.bin");
    EXPECT_EQ(sim->sim.flash_in, "in.bin");
    EXPECT_EQ(sim->sim.faults, "seed=3");
    // A value left behind by its option would turn up here as an image name.
    EXPECT_TRUE(sim->positional.empty());
}

TEST_F(Driver, UnopenableFileIsReportedBeforeARefusedPort) {
    TestPorts ports;
    // Set for both runs: the first must end at the missing file without mentioning the port, the
    // second gets as far as the refusal.
    ports.refusal = "Cannot access the UART at I/O port 0x3F8: permission denied.";
    RunResult r = run({"missing.img"}, ports);
    EXPECT_EQ(r.console, "Could not open file 'missing.img'.\n");
    EXPECT_EQ(r.status, 1);

    r = run({image}, ports);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.report, ports.refusal + "\n");
    EXPECT_EQ(r.status, 1);
    // The UART exists because preparing the port comes before opening it, so its empty list of
    // accesses can be read even though the port was refused.
    EXPECT_TRUE(ports.uart->accesses().empty()) << "no port touched";
}

TEST_F(Driver, ImagesLargerThanTheFlashAreRefusedBeforeTheUartIsTouched) {
    // 16 << 20 is 16777216 bytes, the largest size accepted; one byte more must be refused. The
    // second number says whether the size is refused, and is not the run's exit status.
    const std::pair<uintmax_t, int> cases[] = {{16u << 20, 0}, {(16u << 20) + 1, 1}};
    for (auto [size, status] : cases) {
        const std::string big = dir.file("big.img").string();
        { std::ofstream(big, std::ios::binary | std::ios::trunc); }
        // Growing the empty file gives it the size without 16 MiB having to be written by the
        // test.
        std::filesystem::resize_file(big, size);
        TestPorts ports;
        // For the size that is accepted, the refused port ends the run before 16 MiB go through
        // the exchange. That is why the status is 1 in both cases, and why `opened` is what tells
        // them apart.
        ports.refusal = status == 1 ? "" : "stop before the exchange";
        const RunResult r = run({big}, ports);
        EXPECT_EQ(r.status, 1);
        if (status == 1) {
            EXPECT_EQ(r.console, "");
            EXPECT_EQ(r.report,
                      "'" + big +
                          "' is 16777217 bytes long; the board's FLASH holds at most 16777216.\n");
            EXPECT_FALSE(ports.opened);
        } else {
            EXPECT_TRUE(ports.opened) << "16 MiB exactly is accepted";
        }
    }
}

// Regression: a PE executable not yet converted, or an ELF file, was programmed as an image.
TEST_F(Driver, UnconvertedProgramsAreRefusedBeforeThePortUnlessAnyFileIsGiven) {
    const std::string pe = "' is a PE executable, not an image: convert it with Sectfill first (or "
                           "give --any-file to program it as it is).\n";
    const std::string elf = "' is an ELF file, not an image: convert it with objcopy -O binary "
                            "first (or give --any-file to program it as it is).\n";
    struct Case {
        std::vector<uint8_t> start;
        bool any_file;
        std::string told; // after the file's name; empty: programmed, nothing told
    };
    // The marks count only in full, in order and at the very start: 'ZM' is not 'MZ', and 0x7F 'E'
    // 'L' lacks the fourth byte of the ELF mark, so both are programmed. With --any-file the same
    // starting bytes go through without a word.
    const Case cases[] = {
        {{'M', 'Z', 0x90, 0}, false, pe},
        {{0x7F, 'E', 'L', 'F', 1}, false, elf},
        {{'M', 'Z'}, true, ""},
        {{0x7F, 'E', 'L', 'F'}, true, ""},
        {{'Z', 'M', 0x7F, 'E'}, false, ""},
        {{0x7F, 'E', 'L'}, false, ""},
        {{}, false, "' is empty: nothing will be programmed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.start));
        // Replaces the 1500 bytes that SetUp wrote.
        write_file(image, c.start);
        TestPorts ports;
        std::vector<std::string> args = {image};
        if (c.any_file) {
            args.push_back("--any-file");
        }
        const RunResult r = run(args, ports);
        // What a programmed image adds behind it, the summary, is not this test's.
        const std::string told = r.report.substr(0, r.report.find("Programmed "));
        EXPECT_EQ(told, c.told.empty() ? "" : "'" + image + c.told);
        // "' is a" also matches the start of "' is an ELF file", so it covers both refusals. The
        // note on an empty file is no refusal: that run goes through with status 0.
        const bool refused = c.told.starts_with("' is a") && !c.told.starts_with("' is empty");
        EXPECT_EQ(r.status, refused ? 1 : 0) << r.console;
        EXPECT_EQ(ports.opened, !refused);
        if (refused) {
            EXPECT_EQ(r.console, "");
        } else {
            // An empty file still opens the port and runs, but the board is given a length of 0;
            // the other accepted files have a few bytes each and take one block.
            EXPECT_EQ(ports.board->flash_length, c.start.empty() ? 0u : 1024u);
        }
    }
}

TEST_F(Driver, DirectoryAndFailedRunAreFailures) {
    TestPorts ports;
    RunResult r = run({dir.path().string()}, ports);
    EXPECT_EQ(r.console, "Could not open file '" + dir.path().string() + "'.\n");
    EXPECT_EQ(r.report, "'" + dir.path().string() + "' is a directory, not a file.\n");
    EXPECT_EQ(r.status, 1);

    // A fresh TestPorts, so that nothing recorded for the directory run carries over.
    TestPorts failing;
    // The '*' that normally means success still arrives here, but behind a '^', and the run must
    // count as failed.
    failing.verdict = {'^', '*'};
    r = run({image}, failing);
    EXPECT_EQ(r.status, 1);
    const std::string verdict = "Failed to program '" + image + "'.\n";
    // Only the end is compared, since the messages of the stages come before the verdict.
    EXPECT_EQ(r.console.substr(r.console.size() - verdict.size()), verdict);
}

} // namespace

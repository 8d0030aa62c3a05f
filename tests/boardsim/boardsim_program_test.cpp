// The boardsim program as its users run it: a child process serving the board on a unix socket
// or a pseudo-terminal, with the test playing the host.
#include "line_host.h"
#include "served_board.h"

#include "bootcode/boot_code.h"
#include "snippets.h"
#include "support/child_process.h"
#include "support/host_script.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto READY = 10s;  // until boardsim serves on its socket
constexpr auto REPLY = 10s;  // one reply of the board
constexpr auto ENDING = 30s; // until boardsim has ended

// The names of the files in `dir`, sorted.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The boardsim program's socket as the host script's line: every wait is one reply's, and a
// socket has no speeds to follow.
class ServedLine final : public host_script::ExchangeLine {
public:
    explicit ServedLine(LineHost& host) : host_(host) {}
    bool send(std::span<const uint8_t> bytes) override { return host_.send(bytes); }
    std::optional<uint8_t> next(host_script::Wait) override { return host_.next(REPLY); }
    bool follow_speed(uint32_t) override { return true; }

private:
    LineHost& host_;
};

// The host's side of a download at 115200 bit/s (speed code "5") over a line without speeds.
// Returns what the board sent from the last block's reply on ("*", after "^" when a read-back
// failed), or a description of where it stopped.
std::string play_download(LineHost& host, const std::vector<uint8_t>& image) {
    ServedLine line(host);
    std::string error;
    host_script::FlashReplies replies;
    if (!host_script::load_boot_code(line, std::span(boot_code), error) ||
        !host_script::change_speed(line, speed_code(LINE_SPEED_COUNT - 1), error) ||
        !host_script::program_flash(line, std::span(boot_code), image, replies, error)) {
        return error;
    }
    return replies.verdict;
}

// --- command line ---------------------------------------------------------------------------

struct BadCommandLine {
    std::vector<std::string> args;
    std::string message;
};

TEST(BoardsimCommandLine, RefusesWhatMakesNoRunWithAMessageAndStatus1) {
    const BadCommandLine cases[] = {
        {{}, "give exactly one of --pty and --socket=PATH"},
        {{"--pty", "--socket=/tmp/x"}, "give exactly one of --pty and --socket=PATH"},
        {{"--pty", "--bus=8"}, "bad option '--bus=8'"},
        {{"--pty", "--frobnicate"}, "bad option '--frobnicate'"},
        {{"--pty", "--bus", "8"}, "bad option '--bus 8'"},
        {{"--pty", "--reset"},
         "--reset needs a value: --reset=VALUE, or --reset VALUE when VALUE does not begin with "
         "--."},
        {{"--pty", "--fault=stuck=0x70000010:8:0"}, "stuck=ADDRESS:BIT:LEVEL"},
        {{"--pty", "--fault=stuck=0x10000000:1:0"}, "stuck=ADDRESS:BIT:LEVEL"},
        {{"--pty", "--fault=never-ready=0x71000000"}, "never-ready=ADDRESS"},
        {{"--pty", "--fault=melt"}, "unknown fault 'melt'"},
        // A fault of the line is refused, never taken and ignored, even one that changes nothing.
        {{"--pty", "--fault=stuck=0x70000010:3:0,drop@3"},
         "bad option '--fault=stuck=0x70000010:3:0,drop@3': faults of the line itself (drop, "
         "corrupt, seed) belong to download --sim-fault"},
        {{"--pty", "--fault=seed=1"}, "bad option '--fault=seed=1': faults of the line itself"},
        {{"--pty", "--reset=soon"}, "the reset delay is SECONDS"},
        {{"--pty", "--capture-idle=-1"}, "the idle time is SECONDS"},
        {{"--pty", "--capture=/tmp/x", "--flash-out=/tmp/y"}, "--capture runs no board"},
        {{"--pty", "--boot=rom"}, "bad option '--boot=rom'"},
        {{"--pty", "--boot=flash", "--flash-out=/tmp/y"}, "it goes with --boot=serial"},
        {{"--pty", "--capture=/tmp/x", "--lamps=/tmp/y"}, "--capture runs no board"},
        {{"--pty", "--show-uart"}, "it goes with --boot=flash"},
        {{"--pty", "--timing=slow"}, "the FLASH timing is typical, worst, random or random:SEED"},
        {{"--pty", "--capture=/tmp/x", "--timing=worst"}, "--capture runs no board"},
        {{"--pty", "--cpu-clock=fast"}, "the core clock is MHZ (1 to 200) or slow, not 'fast'"},
        {{"--pty", "--capture=/tmp/x", "--cpu-clock=slow"}, "--capture runs no board"},
    };
    for (const BadCommandLine& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ChildProcess process(boardsim_command(c.args));
        EXPECT_EQ(process.wait(ENDING), 1);
        EXPECT_EQ(process.output().rfind("boardsim: ", 0), 0u) << process.output();
        EXPECT_NE(process.output().find(c.message), std::string::npos) << process.output();
        EXPECT_NE(process.output().find("Try 'boardsim --help'."), std::string::npos);
    }
}

TEST(BoardsimCommandLine, HelpPrintsTheUsage) {
    ChildProcess process({BOARDSIM_PROGRAM, "--help"});
    EXPECT_EQ(process.wait(ENDING), 0);
    EXPECT_EQ(process.output().rfind("Usage: boardsim --pty|--socket=PATH", 0), 0u)
        << process.output();
}

// --- capture ----------------------------------------------------------------------------------

struct CaptureCase {
    const char* name;
    bool socket;
    std::chrono::milliseconds pause; // between the writer's arrival and its first byte
    bool writer_hangs_up;            // else the capture ends on its idle limit
};

TEST(BoardsimCapture, RecordsEveryByteTheHostSends) {
    // Every byte value, among them the ones a terminal in its default mode would translate,
    // swallow or act on (CR, LF, ^C, ^S, ^Q, DEL), in more than a pseudo-terminal buffer holds.
    std::vector<uint8_t> sent = seeded_bytes(200 * 1024, 7);
    for (size_t i = 0; i < 256; ++i) {
        sent[i] = static_cast<uint8_t>(i);
    }
    const CaptureCase cases[] = {
        {"pseudo-terminal, writer closes", false, 0ms, true},
        {"pseudo-terminal, writer goes quiet", false, 0ms, false},
        {"socket, writer starts later than the idle limit and closes", true, 800ms, true},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args{"--capture=" + dir.file("captured").string(),
                                      "--capture-idle=0.5"};
        args.push_back(c.socket ? "--socket=" + dir.file("line").string() : "--pty");
        Served served(args);
        ASSERT_FALSE(served.address.empty()) << served.process.output();
        LineHost writer = c.socket ? LineHost::connect_socket(served.address, READY)
                                   : LineHost::open_terminal(served.address);
        ASSERT_TRUE(writer.valid());
        std::this_thread::sleep_for(c.pause);
        ASSERT_TRUE(writer.send(sent));
        if (c.writer_hangs_up) {
            writer.close();
        }
        EXPECT_EQ(served.process.wait(ENDING), 0) << served.process.output();
        EXPECT_TRUE(read_file(dir.file("captured")) == sent)
            << "captured " << read_file(dir.file("captured")).size() << " bytes of " << sent.size();
        EXPECT_NE(
            served.process.output().find("captured " + std::to_string(sent.size()) + " bytes"),
            std::string::npos);
    }
}

// --- the board on a socket --------------------------------------------------------------------

struct DownloadCase {
    const char* name;
    std::vector<std::string> options;
    std::string verdict;   // what the board sends after the last block's reply
    uint32_t erased_block; // bytes of the first FLASH block
    uint32_t stuck_offset; // a FLASH byte that reads 0 in bit 3, or UINT32_MAX
};

TEST(BoardsimSocket, ProgramsTheFlashThroughTheRomLoaderAndWritesItAtTheCompletionSignal) {
    std::vector<uint8_t> image = seeded_bytes(3000, 11);
    image[0x10] = 0xFF;
    const DownloadCase cases[] = {
        {"32-bit bus", {}, "*", 16 * 1024, UINT32_MAX},
        {"16-bit bus, stuck FLASH bit",
         {"--bus=16", "--fault=stuck=0x70000010:3:0"},
         "^*",
         8 * 1024,
         0x10},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args{"--socket=" + dir.file("line").string(),
                                      "--flash-out=" + dir.file("flash").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Served served(args);
        LineHost host = LineHost::connect_socket(served.address, READY);
        ASSERT_TRUE(host.valid()) << served.process.output();
        EXPECT_EQ(play_download(host, image), c.verdict);
        host.close();
        ASSERT_EQ(served.process.wait(ENDING), 0) << served.process.output();
        EXPECT_NE(served.process.output().find("boardsim: the board signalled completion"),
                  std::string::npos);

        const std::vector<uint8_t> flash = read_file(dir.file("flash"));
        ASSERT_EQ(flash.size(), FLASH_FILE_BYTES);
        std::vector<uint8_t> expected = image;
        expected.resize(3072, 0);              // the last block, zero-filled
        expected.resize(c.erased_block, 0xFF); // the rest of the erased block
        if (c.stuck_offset != UINT32_MAX) {
            expected[c.stuck_offset] &= static_cast<uint8_t>(~0x08);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"flash"}) << "nothing else left behind";
    }
}

// The board's time at the completion signal: the first parameter block's erase alone takes 4 s
// with the slowest parts (0.5 s with typical ones, and a short download about a second). On a
// socket the board runs on while the host is slow to answer, so only the lower bound is firm.
TEST(BoardsimSocket, WorstCaseTimingMakesTheFlashSlower) {
    TempDir dir;
    Served served({"--socket=" + dir.file("line").string(), "--timing=worst"});
    LineHost host = LineHost::connect_socket(served.address, READY);
    ASSERT_TRUE(host.valid()) << served.process.output();
    EXPECT_EQ(play_download(host, seeded_bytes(1024, 5)), "*");
    host.close();
    ASSERT_EQ(served.process.wait(ENDING), 0) << served.process.output();
    const std::string& out = served.process.output();
    const size_t at = out.find("(board time ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GE(std::stod(out.substr(at + 12)), 4.0) << out;
}

TEST(BoardsimSocket, ABoardThatFallsSilentLeavesTheHostWithoutReply) {
    TempDir dir;
    Served served({"--socket=" + dir.file("line").string(), "--fault=silent-after=2048"});
    LineHost host = LineHost::connect_socket(served.address, READY);
    ASSERT_TRUE(host.expect("<", REPLY));
    ASSERT_TRUE(host.send(std::span(boot_code)));
    EXPECT_FALSE(host.next(1s)); // the loader's ">" ends after the 2048th byte: lost
    host.close();
    EXPECT_EQ(served.process.wait(ENDING), 1);
    EXPECT_NE(served.process.output().find("the host closed the line before the board finished"),
              std::string::npos)
        << served.process.output();
}

// Regression: "--socket PATH" was refused as a bad option.
TEST(BoardsimCommandLine, ValuesMayFollowTheirOptionsAsTheNextWord) {
    TempDir dir;
    const std::string path = dir.file("line").string();
    Served served({"--socket", path, "--bus", "16", "--reset", "signal"});
    EXPECT_EQ(served.address, path) << served.process.output();
    served.process.stop(ENDING);
}

TEST(BoardsimSocket, ABoardFaultEndsTheRunWithTheFaultAndStatus1) {
    TempDir dir;
    Served served({"--socket=" + dir.file("line").string()});
    LineHost host = LineHost::connect_socket(served.address, READY);
    ASSERT_TRUE(host.expect("<", REPLY));
    // A zero image runs as no-ops into what the RAM held at power-up, which is no program.
    ASSERT_TRUE(host.send(std::vector<uint8_t>(2048, 0)));
    EXPECT_EQ(served.process.wait(ENDING), 1);
    EXPECT_NE(served.process.output().find("boardsim: board fault: "), std::string::npos)
        << served.process.output();
}

// --- the FLASH file ---------------------------------------------------------------------------

// Regression: a --flash-out file that could not be written was found out only after the whole
// session, when the host had already taken the download for a success.
TEST(BoardsimFlashOut, AFileThatCannotBeWrittenIsRefusedBeforeTheLineIsServed) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("no-such-folder/flash").string(), "No such file or directory"},
        {dir.file("folder").string(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ChildProcess process(
            boardsim_command({"--socket=" + dir.file("line").string(), "--flash-out=" + c.file}));
        EXPECT_EQ(process.wait(ENDING), 1);
        EXPECT_EQ(process.output(),
                  "boardsim: cannot write the FLASH to '" + c.file + "': " + c.reason + "\n");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"folder"}) << "nothing left behind";
    }
}

TEST(BoardsimFlashOut, ARunWithoutTheCompletionSignalLeavesTheFileAsItWas) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an existing file" : "no file");
        TempDir dir;
        const auto flash = dir.file("flash");
        if (existed) {
            write_file(flash, {1, 2, 3});
        }
        Served served({"--socket=" + dir.file("line").string(), "--flash-out=" + flash.string()});
        LineHost host = LineHost::connect_socket(served.address, READY);
        ASSERT_TRUE(host.expect("<", REPLY)) << served.process.output();
        // A zero image runs into a board fault.
        ASSERT_TRUE(host.send(std::vector<uint8_t>(2048, 0)));
        EXPECT_EQ(served.process.wait(ENDING), 1);
        EXPECT_EQ(names_in(dir),
                  existed ? std::vector<std::string>{"flash"} : std::vector<std::string>{});
        if (existed) {
            EXPECT_EQ(read_file(flash), (std::vector<uint8_t>{1, 2, 3}));
        }
    }
}

// A socket file left behind by a run that was killed.
void leave_stale_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(BoardsimSocket, ReplacesAStaleSocketButLeavesAnyOtherFileAlone) {
    TempDir dir;
    const auto stale = dir.file("stale");
    leave_stale_socket(stale);
    {
        Served served({"--socket=" + stale.string()});
        LineHost host = LineHost::connect_socket(served.address, READY);
        EXPECT_TRUE(host.expect("<", REPLY));
    }
    const auto plain = dir.file("plain");
    write_file(plain, {1, 2, 3});
    ChildProcess refused({BOARDSIM_PROGRAM, "--socket=" + plain.string()});
    EXPECT_EQ(refused.wait(ENDING), 1);
    EXPECT_NE(refused.output().find("exists and is not a socket"), std::string::npos)
        << refused.output();
    EXPECT_EQ(read_file(plain), (std::vector<uint8_t>{1, 2, 3}));
}

// --- the board on a pseudo-terminal -----------------------------------------------------------

TEST(BoardsimPty, TheHostHearsTheLoaderOnlyAtTheLoadersSpeed) {
    struct SpeedCase {
        speed_t host_speed;
        bool hears_prompt;
    };
    for (const SpeedCase& c :
         {SpeedCase{B9600, true}, SpeedCase{B19200, false}, SpeedCase{B2400, false}}) {
        SCOPED_TRACE(c.host_speed);
        Served served({"--pty"});
        LineHost host = LineHost::open_terminal(served.address);
        ASSERT_TRUE(host.valid()) << served.process.output();
        ASSERT_TRUE(host.set_speed(c.host_speed));
        const auto first = host.next(REPLY);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first == '<', c.hears_prompt) << int(*first);
    }
}

TEST(BoardsimPty, ResetOnSignalWaitsForTheButton) {
    Served served({"--pty", "--reset=signal"});
    LineHost host = LineHost::open_terminal(served.address);
    ASSERT_TRUE(host.set_speed(B9600));
    EXPECT_FALSE(host.next(500ms));
    served.process.send_signal(SIGUSR1);
    EXPECT_EQ(host.next(REPLY), '<');
}

// --- the normal boot: the program in FLASH --------------------------------------------------

// The lamps at the board's times: the core runs the snippet from FLASH, at 36.864 MHz, or on
// the slow board at 18.432 MHz with fewer wait states a cycle but more on the register area.
TEST(BoardsimFlashBoot, TheProgramInFlashTalksOnTheLineAndLightsTheLamps) {
    struct Case {
        std::vector<std::string> clock;
        std::string lamps;
    };
    const Case cases[] = {
        {{}, "0.000002 s  [*..*....] 0x09\n0.000021 s  [....****] 0xF0\n"},
        {{"--cpu-clock=slow"}, "0.000004 s  [*..*....] 0x09\n0.000035 s  [....****] 0xF0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.clock));
        TempDir dir;
        write_file(dir.file("flash"), snippet_flash_boot);
        std::vector<std::string> args = {"--pty", "--boot=flash",
                                         "--flash-in=" + dir.file("flash").string(),
                                         "--lamps=" + dir.file("lamps").string()};
        args.insert(args.end(), c.clock.begin(), c.clock.end());
        Served served(args);
        LineHost host = LineHost::open_terminal(served.address);
        ASSERT_TRUE(host.valid()) << served.process.output();
        ASSERT_TRUE(host.set_speed(B9600)); // the program leaves the UART at its reset speed
        EXPECT_EQ(host.expect("\n", REPLY), "hi from FLASH\n");
        host.close();
        ASSERT_EQ(served.process.wait(ENDING), 0) << served.process.output();
        EXPECT_NE(served.process.output().find("boardsim: the host closed the line"),
                  std::string::npos)
            << served.process.output();
        const std::vector<uint8_t> lamps = read_file(dir.file("lamps"));
        EXPECT_EQ(std::string(lamps.begin(), lamps.end()), c.lamps);
    }
}

// The text is the program's own, whatever the host's terminal is set to: here the host listens
// at 115200 bit/s and hears garbage, while the program sends at 9600.
TEST(BoardsimFlashBoot, ShowUartShowsWhatTheProgramSendsOnLinesOfItsOwnBesideTheLampRows) {
    TempDir dir;
    write_file(dir.file("flash"), snippet_flash_boot);
    Served served(
        {"--pty", "--boot=flash", "--flash-in=" + dir.file("flash").string(), "--show-uart"});
    LineHost host = LineHost::open_terminal(served.address);
    ASSERT_TRUE(host.valid()) << served.process.output();
    ASSERT_TRUE(host.set_speed(B115200));
    std::optional<std::string> line;
    while ((line = served.process.read_line(REPLY)) && *line != "hi from FLASH") {
    }
    ASSERT_TRUE(line) << served.process.output();
    host.close();
    ASSERT_EQ(served.process.wait(ENDING), 0) << served.process.output();
    EXPECT_NE(served.process.output().find("0.000002 s  [*..*....] 0x09\n"
                                           "0.000021 s  [....****] 0xF0\n"
                                           "hi from FLASH\n"
                                           "boardsim: the host closed the line"),
              std::string::npos)
        << served.process.output();
}

TEST(BoardsimFlashBoot, AStrayAccessOfTheProgramEndsTheRunWithItsAddressAndPc) {
    TempDir dir;
    std::vector<uint8_t> program = snippet_faults;
    program[4] = 0; // its case 0: a word read at 0x90000000, where the board has nothing
    write_file(dir.file("flash"), program);
    Served served({"--socket=" + dir.file("line").string(), "--boot=flash",
                   "--flash-in=" + dir.file("flash").string()});
    LineHost host = LineHost::connect_socket(served.address, READY);
    ASSERT_TRUE(host.valid()) << served.process.output();
    EXPECT_EQ(served.process.wait(ENDING), 1);
    EXPECT_NE(served.process.output().find("boardsim: board fault: access where the board has "
                                           "nothing"),
              std::string::npos)
        << served.process.output();
    EXPECT_NE(served.process.output().find("read of 4 bytes at 0x90000000; PC 0x7000010C"),
              std::string::npos)
        << served.process.output();
}

} // namespace

#include "download/console_reporter.h"
#include "download/host_exchange.h"
#include "fake_board.h"
#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr uint16_t COM2 = 0x2F8;
using Access = ScriptedUart::Access;

std::array<uint8_t, BOOT_IMAGE_LENGTH> test_boot_program() {
    std::array<uint8_t, BOOT_IMAGE_LENGTH> program{};
    for (size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return program;
}

std::vector<uint8_t> pattern(size_t length, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + seed + i / 251);
    }
    return bytes;
}

const std::string CLEAR30 = "\r" + std::string(30, ' ') + "\r";

std::string progress(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) {
        char step[16];
        std::snprintf(step, sizeof step, "\b\b\b\b\b%3d%%)", v);
        text += step;
    }
    return text;
}

// Console text up to the start of the block stage, for the download of any image.
std::string console_before_blocks() {
    return "Waiting for the board to wakeup...\r" + std::string(34, ' ') + "\r" +
           "Downloading boot code...(  0%)" +
           progress({6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100}) + CLEAR30 +
           "Erasing the FLASH...\rProgramming the FLASH...(  0%)";
}

uint32_t sum_of(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

std::vector<uint8_t> with_sum(std::vector<uint8_t> block) {
    const uint32_t sum = sum_of(block);
    for (int shift = 0; shift < 32; shift += 8) {
        block.push_back(static_cast<uint8_t>(sum >> shift));
    }
    return block;
}

// The time of a ScriptedUart: a microsecond a port access, about an ISA bus cycle.
struct UartTicks final : Clock {
    explicit UartTicks(const ScriptedUart& u) : uart(u) {}
    std::chrono::nanoseconds now() const override {
        return std::chrono::microseconds(uart.ticks());
    }
    void sleep_until(std::chrono::nanoseconds) override {}
    const ScriptedUart& uart;
};

// One run of the exchange against a FakeBoard; the image comes from a temporary file. What the
// watch of the waits reports is kept apart from the console.
struct Exchange {
    explicit Exchange(bool board_powered = true) : board(uart, board_powered) {}

    ScriptedUart uart{COM2, 1};
    FakeBoard board;
    std::array<uint8_t, BOOT_IMAGE_LENGTH> boot = test_boot_program();
    UartTicks clock{uart};
    std::optional<std::chrono::nanoseconds> timeout;
    bool report_on_terminal = false;
    std::string report;
    DownloadOutcome outcome;
    int failed = -1;

    std::string run(const std::vector<uint8_t>& image, uint16_t divisor = 1, char code = '5',
                    ImageStamp* stamp = nullptr) {
        FILE* file = std::tmpfile();
        if (!image.empty()) {
            std::fwrite(image.data(), 1, image.size(), file);
        }
        std::rewind(file);
        const auto length = static_cast<int32_t>((image.size() + 1023) & ~size_t{1023});
        const std::string console = run_file(file, length, divisor, code, stamp);
        std::fclose(file);
        return console;
    }

    // The exchange of an image of `length` bytes read from `file`.
    std::string run_file(FILE* file, int32_t length, uint16_t divisor = 1, char code = '5',
                         ImageStamp* stamp = nullptr) {
        MemoryStream console;
        MemoryStream report_stream;
        ConsoleReporter reporter(console.file, report_stream.file, {.report = report_on_terminal});
        WaitWatch watch(clock, reporter, timeout);
        outcome = download_image({uart, COM2}, divisor, code, length, file,
                                 {boot, stamp, reporter, watch});
        failed = outcome.failed() ? 1 : 0;
        report = report_stream.text();
        return console.text();
    }
};

TEST(HostExchange, DownloadsAShortImageInTwoBlocksWithExactRegistersBytesAndText) {
    Exchange x;
    const std::vector<uint8_t> image = pattern(1500);
    const std::string console = x.run(image, 2, '4');

    EXPECT_EQ(x.failed, 0);
    EXPECT_EQ(console, console_before_blocks() + progress({50, 100}) + CLEAR30);

    // Six set-up writes at 9600 baud, then only THR writes until the four of the speed change.
    const std::vector<Access> writes = x.uart.writes();
    const std::vector<Access> setup(writes.begin(), writes.begin() + 6);
    EXPECT_EQ(setup, (std::vector<Access>{{true, 3, 0x80, 1},
                                          {true, 0, 0x0C, 1},
                                          {true, 1, 0x00, 1},
                                          {true, 3, 0x03, 1},
                                          {true, 1, 0x00, 1},
                                          {true, 2, 0x07, 1}}));
    const size_t speed_change = 6 + 2048 + 3;
    for (size_t i = 6; i < speed_change; ++i) {
        ASSERT_EQ(writes[i].offset, 0) << "write " << i;
    }
    const std::vector<Access> change(writes.begin() + speed_change,
                                     writes.begin() + speed_change + 4);
    EXPECT_EQ(change,
              (std::vector<Access>{
                  {true, 3, 0x83, 1}, {true, 0, 0x02, 1}, {true, 1, 0x00, 1}, {true, 3, 0x03, 1}}));

    // The board got the boot program, the commands at 9600 and the rest at 57600.
    EXPECT_EQ(std::vector<uint8_t>(x.boot.begin(), x.boot.end()), x.board.boot_program);
    const auto& wire = x.uart.wire();
    ASSERT_GT(wire.size(), 2051u);
    EXPECT_EQ(wire[2048], (ScriptedUart::WireByte{'I', 12}));
    EXPECT_EQ(wire[2049], (ScriptedUart::WireByte{'B', 12}));
    EXPECT_EQ(wire[2050], (ScriptedUart::WireByte{'4', 12}));
    EXPECT_EQ(wire[2051], (ScriptedUart::WireByte{'-', 2}));
    EXPECT_EQ(x.board.flash_length, 2048u);

    std::vector<uint8_t> second(image.begin() + 1024, image.end());
    second.resize(1024, 0);
    ASSERT_EQ(x.board.sendings.size(), 2u);
    EXPECT_EQ(x.board.sendings[0], with_sum({image.begin(), image.begin() + 1024}));
    EXPECT_EQ(x.board.sendings[1], with_sum(second));
}

TEST(HostExchange, CheckStepSendsTheLengthBeforeTheFlashCommandAndTakesTheRightValue) {
    Exchange x;
    const std::string console = x.run(pattern(1500));
    EXPECT_EQ(x.failed, 0);
    EXPECT_EQ(failure_reason(x.outcome), "");
    EXPECT_EQ(x.board.checked_length, 2048u);
    const std::vector<uint8_t> wire = x.uart.wire_values();
    // Behind the probe: "C" and the length, then "F" and the same length.
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 2052, wire.begin() + 2062),
              (std::vector<uint8_t>{'C', 0, 8, 0, 0, 'F', 0, 8, 0, 0}));
}

// Whatever goes wrong between the loader's ">" and the erase, the run fails before "F" (or the
// board refuses it), with the reason on the error stream and no more on the console than the
// stages it reached.
TEST(HostExchange, BootProgramThatDoesNotProveItselfFailsTheRunBeforeTheErase) {
    struct Case {
        const char* name;
        std::function<void(FakeBoard&)> damage;
        std::string reason;
        bool flash_command_sent;
    };
    const Case cases[] = {
        {"wrong check value",
         [](FakeBoard& b) {
             b.answer_to[CMD_CHECK] = {1, 2, 3, 4, BOOT_PROMPT};
         },
         "The boot program's check value is 0x04030201 instead of 0x", false},
        {"no answer to the check", [](FakeBoard& b) { b.answer_to[CMD_CHECK] = {}; },
         "No answer within 3 s while waiting for the boot program's check value: ", false},
        {"length refused",
         [](FakeBoard& b) {
             // The board checked the right length, then took "F" with another.
             b.checked_length_override = 0x0C00;
         },
         "The board took another image length than it checked and erased nothing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        c.damage(x.board);
        x.run(pattern(1500));
        EXPECT_EQ(x.failed, 1);
        EXPECT_NE(failure_reason(x.outcome).find(c.reason), std::string::npos)
            << failure_reason(x.outcome);
        EXPECT_TRUE(failure_reason(x.outcome).ends_with("Reset the board and run again."));
        EXPECT_TRUE(x.board.sendings.empty());
        const std::vector<uint8_t> wire = x.uart.wire_values();
        EXPECT_EQ(std::find(wire.begin() + 2048, wire.end(), CMD_FLASH) != wire.end(),
                  c.flash_command_sent);
    }
}

TEST(HostExchange, EveryByteWaitsForAnEmptyTransmitter) {
    Exchange x;
    x.run(pattern(10));
    // Before each THR write the last LSR read showed TEMT: never two bytes in the transmitter.
    const auto& log = x.uart.accesses();
    uint8_t lcr = 0;
    size_t thr_writes = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].write && log[i].offset == UART_LCR) {
            lcr = log[i].value;
        }
        if (log[i].write && log[i].offset == UART_THR && (lcr & LCR_DLAB) == 0) {
            ++thr_writes;
            ASSERT_GT(i, 0u);
            ASSERT_FALSE(log[i - 1].write) << "access " << i;
            ASSERT_EQ(log[i - 1].offset, UART_LSR) << "access " << i;
            ASSERT_NE(log[i - 1].value & LSR_TEMT, 0) << "access " << i;
        }
    }
    EXPECT_EQ(thr_writes, x.uart.wire().size());
}

TEST(HostExchange, EmptyImageSendsZeroLengthAndNoBlock) {
    Exchange x;
    const std::string console = x.run({});
    EXPECT_EQ(x.failed, 0);
    EXPECT_EQ(x.board.flash_length, 0u);
    EXPECT_TRUE(x.board.sendings.empty());
    EXPECT_EQ(console, console_before_blocks() + CLEAR30);
    const std::vector<uint8_t> tail = x.uart.wire_values();
    EXPECT_EQ(std::vector<uint8_t>(tail.end() - 5, tail.end()),
              (std::vector<uint8_t>{'F', 0, 0, 0, 0}));
}

TEST(HostExchange, ThreeBlockProgressAndAllFFBlockSum) {
    Exchange x;
    const std::string console = x.run(std::vector<uint8_t>(3072, 0xFF));
    EXPECT_EQ(console, console_before_blocks() + progress({33, 66, 100}) + CLEAR30);
    ASSERT_EQ(x.board.sendings.size(), 3u);
    const auto& first = x.board.sendings[0];
    EXPECT_EQ(std::vector<uint8_t>(first.end() - 4, first.end()),
              (std::vector<uint8_t>{0x00, 0xFC, 0x03, 0x00}));
}

TEST(HostExchange, BlockIsSentAgainUntilTheBoardAcceptsIt) {
    Exchange x;
    x.board.block_reply = [](size_t block, size_t sending) -> std::optional<uint8_t> {
        if (block == 0 && sending == 0)
            return '@';
        if (block == 0 && sending == 1)
            return 'x'; // a damaged reply counts as "send again"
        return '#';
    };
    const std::vector<uint8_t> image = pattern(2048);
    const std::string console = x.run(image);
    EXPECT_EQ(x.failed, 0);
    ASSERT_EQ(x.board.sendings.size(), 4u);
    EXPECT_EQ(x.board.sendings[0], x.board.sendings[1]);
    EXPECT_EQ(x.board.sendings[1], x.board.sendings[2]);
    EXPECT_EQ(x.board.flash, image);
    EXPECT_EQ(console, console_before_blocks() + progress({50, 100}) + CLEAR30);
}

TEST(HostExchange, SilentBoardGetsSixteenFillersAndTheRunFails) {
    Exchange x;
    x.board.block_reply = [](size_t block, size_t) -> std::optional<uint8_t> {
        return block == 1 ? std::nullopt : std::optional<uint8_t>('#');
    };
    const std::string console = x.run(pattern(3072));
    EXPECT_EQ(x.failed, 1);
    // The last filler is still leaving the line when the exchange gives up.
    EXPECT_EQ(x.board.bytes_after_silence, 15u);
    const std::vector<Access> writes = x.uart.writes();
    const std::vector<Access> fillers(16, Access{true, UART_THR, 0xFF, 1});
    EXPECT_EQ(std::vector<Access>(writes.end() - 16, writes.end()), fillers);
    EXPECT_NE(writes[writes.size() - 17].value, 0xFF); // the last sum byte
    EXPECT_EQ(console, console_before_blocks() + progress({33}) + CLEAR30);
    // The verdict stage never ran: the "*" the board would send is still unread.
    EXPECT_GE(x.uart.lsr_reads(), 16u * 0x40000u);
}

// A board whose framing of the blocks is lost rejects every sending; a streak of rejections is
// counted per block, and a block accepted at its last chance still goes through.
TEST(HostExchange, RejectionsOfOneBlockInARowAreBounded) {
    struct Case {
        int rejections; // of block 2 before the board accepts it; -1: never
        DownloadFailure failure;
        size_t sendings;
    };
    const Case cases[] = {
        {MAX_BLOCK_REJECTIONS - 1, DownloadFailure::none, 2 + MAX_BLOCK_REJECTIONS + 1},
        {-1, DownloadFailure::block_rejected, 2 + MAX_BLOCK_REJECTIONS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rejections);
        Exchange x;
        x.board.block_reply = [&c](size_t block, size_t sending) -> std::optional<uint8_t> {
            // Block 1 is rejected once, so a streak must not carry over into block 2.
            const int rejected = block == 0 ? 1 : block == 1 ? c.rejections : 0;
            return rejected < 0 || static_cast<int>(sending) < rejected ? '@' : '#';
        };
        const std::string console = x.run(pattern(3072));
        EXPECT_EQ(x.outcome.failure, c.failure);
        EXPECT_EQ(x.board.sendings.size(), c.sendings);
        if (c.failure == DownloadFailure::block_rejected) {
            EXPECT_EQ(x.outcome.block, 2);
            EXPECT_EQ(x.outcome.blocks, 3);
            EXPECT_EQ(x.outcome.rejections, MAX_BLOCK_REJECTIONS);
            EXPECT_EQ(console, console_before_blocks() + progress({33}) + CLEAR30);
        }
    }
}

// Every wait without an end of its own ends at --timeout with what it waited for; the console's
// line is cleared as after the wait, and the report has the hint or the erase's seconds.
TEST(HostExchange, TimeoutEndsTheWaitsForTheBoard) {
    using std::chrono::seconds;
    const std::string waking = "Waiting for the board to wakeup...\r" + std::string(34, ' ') + "\r";
    const std::string erasing = console_before_blocks().substr(
        0, console_before_blocks().size() - std::string("\rProgramming the FLASH...(  0%)").size());
    struct Case {
        const char* stage;
        bool powered;
        uint64_t erase_ticks;
        std::vector<uint8_t> verdict;
        seconds timeout;
        std::string awaited;
        std::string console;
        std::string report;
    };
    const Case cases[] = {
        {"loader",
         false,
         3,
         {'*'},
         seconds(6),
         "the answer of the board's serial boot loader",
         waking,
         "\nNo answer from the board yet. Reset the board into its serial boot loader; "
         "check the cable and the serial port or device path (download --list).\n"},
        {"erase",
         true,
         30'000'000,
         {'*'},
         seconds(12),
         "the end of the erase",
         erasing + CLEAR30,
         "Erasing the FLASH... 10 s\n"},
        {"verdict",
         true,
         3,
         {},
         seconds(2),
         "the board's verdict after the read-back",
         console_before_blocks() + progress({100}) + CLEAR30,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        Exchange x(c.powered);
        x.board.erase_ticks = c.erase_ticks;
        x.board.verdict = c.verdict;
        x.timeout = c.timeout;
        const std::string console = x.run(pattern(1000));
        EXPECT_EQ(x.outcome.failure, DownloadFailure::wait_timeout);
        EXPECT_EQ(std::string(x.outcome.awaited), c.awaited);
        EXPECT_GE(x.outcome.waited, c.timeout);
        EXPECT_LT(x.outcome.waited, c.timeout + std::chrono::milliseconds(10));
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(x.report, c.report);
    }
}

// The erase's seconds go to the report only, rewritten in place on a terminal: the console keeps
// its text.
TEST(HostExchange, LongEraseShowsItsSecondsOnTheReport) {
    Exchange x;
    x.board.erase_ticks = 2'500'000;
    x.report_on_terminal = true;
    const std::string console = x.run(pattern(1000));
    EXPECT_EQ(x.failed, 0);
    EXPECT_EQ(console, console_before_blocks() + progress({100}) + CLEAR30);
    EXPECT_EQ(x.report, "\rErasing the FLASH... 1 s\rErasing the FLASH... 2 s\n");

    Exchange quick;
    quick.report_on_terminal = true;
    quick.run(pattern(1000));
    EXPECT_EQ(quick.report, "") << "a board that answers at once is not talked about";
}

// Zeros sent in place of bytes that cannot be read would be programmed behind a success message:
// the blocks stage ends, and the outcome carries the error for the reason.
TEST(HostExchange, UnreadableImageEndsTheBlocksWithTheError) {
    Exchange x;
    FILE* directory = std::fopen(".", "r"); // opens, but every read fails with EISDIR
    ASSERT_NE(directory, nullptr);
    const std::string console = x.run_file(directory, 2048);
    std::fclose(directory);
    EXPECT_EQ(x.outcome.failure, DownloadFailure::image_unreadable);
    EXPECT_EQ(x.outcome.error, EISDIR);
    EXPECT_EQ(x.outcome.block, 1);
    EXPECT_TRUE(x.board.sendings.empty());
    EXPECT_EQ(console, console_before_blocks() + CLEAR30);
    EXPECT_EQ(failure_reason(x.outcome), "The image file could not be read: Is a directory.");
}

TEST(HostExchange, VerdictStage) {
    struct Case {
        std::vector<uint8_t> verdict;
        int failed;
    };
    const Case cases[] = {
        {{'*'}, 0}, {{'^', 'z', '#', '*'}, 1}, {{'#', '*', '^'}, 0}, // bytes after "*" are not read
    };
    for (const Case& c : cases) {
        Exchange x;
        x.board.verdict = c.verdict;
        x.run(pattern(100));
        EXPECT_EQ(x.failed, c.failed);
    }
}

TEST(HostExchange, ProbeExaminesOneByteARoundUntilThePrompt) {
    {
        // The board's answer to "I" is already waiting: the first round ends the probe.
        Exchange x;
        x.run(pattern(100));
        EXPECT_EQ(x.failed, 0);
        EXPECT_EQ(x.board.probes, 1u);
    }
    Exchange x;
    x.board.answer_to[CMD_IDLE] = {'x'};
    x.board.probe_noise = {'y'};
    x.run(pattern(100));
    EXPECT_EQ(x.failed, 0);
    // "x" is dropped in round 1, "y" in round 2, and round 3 finds the "?" behind "y".
    EXPECT_EQ(x.board.probes, 3u);
}

TEST(HostExchange, ImageStampAppliesOnlyWhenGivenAndOnlyToTheFirstBlockWithAMarker) {
    std::vector<uint8_t> image = pattern(3072, 9);
    for (size_t at : {size_t{1024 + 10}, size_t{2048 + 40}}) {
        image[at] = ' ';
        image[at + 1] = '-';
        image[at + 2] = ' ';
    }
    {
        Exchange plain;
        plain.run(image);
        EXPECT_EQ(plain.board.flash, image);
    }
    Exchange stamped;
    ImageStamp stamp;
    stamp.image_stamp.fill(0);
    stamp.image_stamp[0] = 'v';
    stamp.image_stamp[1] = '2';
    stamped.run(image, 1, '5', &stamp);
    std::vector<uint8_t> expected = image;
    std::fill(expected.begin() + 1024 + 13, expected.begin() + 1024 + 30, 0);
    expected[1024 + 13] = 'v';
    expected[1024 + 14] = '2';
    EXPECT_EQ(stamped.board.flash, expected);
    EXPECT_TRUE(stamp.image_stamp_applied);
}

} // namespace

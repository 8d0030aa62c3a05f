// The stream: byte for byte into a file, and out of the UART with its set-up, THRE polling and
// the progress lines that follow each thousandth byte.
#include "serput_run.h"

#include "serial/uart.h"
#include "serput/uart_setup.h"
#include "support/temp_dir.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using Access = ScriptedUart::Access;

// The division term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 0 + 1 =
// 1. A block that was dropped or sent twice would therefore show.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(i * 131 + i / 251);
    }
    return data;
}

// The number has no leading zeros, so a sum of 0 reads 0x0.
std::string checksum_line(uint16_t sum) {
    char line[32];
    std::snprintf(line, sizeof line, "checksum:0x%x\n", sum);
    return line;
}

TEST(SerputStream, FileReceivesTheExactStream) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool raw;
        std::vector<uint8_t> expected; // empty: framed(data) or data
        // A 0 here pins no value in the table; the sum computed in the loop is still compared with
        // the console text.
        uint16_t checksum;
    };
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    // The wrapping case adds 300 times 255 = 76500 = 0x12AD4, of which 0x2AD4 is kept.
    const Case cases[] = {
        {"abc", abc, false, {0x09, 0, 0, 0, 0x61, 0x62, 0x63, 0x26, 0x01}, 0x126},
        {"abc raw", abc, true, {0x61, 0x62, 0x63}, 0x126},
        {"empty", {}, false, {0x06, 0, 0, 0, 0, 0}, 0},
        {"empty raw", {}, true, {}, 0},
        {"sum wraps at 16 bits", std::vector<uint8_t>(300, 0xFF), false, {}, 0x2AD4},
        {"999", pattern(999), false, {}, 0},
        {"1000", pattern(1000), false, {}, 0},
        {"2500", pattern(2500), false, {}, 0},
        {"2500 raw", pattern(2500), true, {}, 0},
        {"beyond one read block", pattern((1u << 20) + 1500), false, {}, 0},
    };
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto out = dir.file("out.bin");
    for (const Case& c : cases) {
        // The output is not removed between cases, so a shorter stream must fully replace a longer
        // one: "abc raw" leaves 3 bytes where "abc" left 9.
        write_file(in, c.data);
        std::vector<std::string> args = {in.string(), "/1", "/f:" + out.string()};
        if (c.raw) {
            args.push_back("/g");
        }
        const SerputRun run = run_serput_in_process(args);
        EXPECT_EQ(run.status, 0) << c.name;
        // /f needs no port, whatever the direction says.
        EXPECT_EQ(run.port_requests, (std::vector<std::optional<uint16_t>>{std::nullopt}))
            << c.name;

        std::vector<uint8_t> expected = c.expected;
        // An empty input sent raw is left out, because its empty expectation is meant literally.
        if (expected.empty() && !c.data.empty()) {
            expected = c.raw ? c.data : framed(c.data);
        }
        EXPECT_EQ(read_file(out), expected) << c.name;

        uint32_t sum = 0;
        for (uint8_t b : c.data) {
            sum += b;
        }
        if (c.checksum != 0) {
            EXPECT_EQ(static_cast<uint16_t>(sum), c.checksum) << c.name;
        }
        std::string text = "MODE:Destination=the file\n";
        if (c.raw) {
            text += "MODE:Graphic data transfer mode,No head & CheckSum\n";
        }
        text += transfer_text(static_cast<uint32_t>(c.data.size()));
        // The checksum is printed in raw mode too, although the stream then carries none.
        text += checksum_line(static_cast<uint16_t>(sum));
        EXPECT_EQ(run.text, text) << c.name;
    }
}

TEST(SerputStream, ProgressLinesFor999And1000And2500Bytes) {
    // transfer_text builds the lines; these pin what it builds.
    EXPECT_EQ(transfer_text(999), "\ndata size:999\n\rtransfered Size=999\n");
    // At exactly 1000 the progress line and the final count both appear.
    EXPECT_EQ(transfer_text(1000), "\ndata size:1000\n\rXfered Size=1000\rtransfered Size=1000\n");
    EXPECT_EQ(transfer_text(2500), "\ndata size:2500\n\rXfered Size=1000\rXfered Size=2000"
                                   "\rtransfered Size=2500\n");
}

// The character after the letter is skipped whatever it is, and a dash works like a slash.
TEST(SerputStream, OptionValueStartsAtTheFourthCharacter) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, {'a', 'b', 'c'});
    for (const std::string prefix : {"/F:", "/fX", "-f="}) {
        const auto out = dir.file("out.bin");
        // Without this, the file of the previous prefix could satisfy the comparison.
        std::filesystem::remove(out);
        const SerputRun run = run_serput_in_process({in.string(), "/0", prefix + out.string()});
        EXPECT_EQ(run.status, 0) << prefix;
        EXPECT_EQ(read_file(out), framed({'a', 'b', 'c'})) << prefix;
    }
}

TEST(SerputStream, UartIsSetUpThenPolledForThreBeforeEveryByte) {
    const auto data = pattern(40);
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, data);
    ScriptedUart uart(0x2F8, 10);
    SerputPlatform platform;
    platform.uart = &uart;
    // /2 selects the UART at 0x2F8, and the divisor 12 is decimal, so 0x0C is expected in the low
    // latch.
    const SerputRun run = run_serput_in_process({in.string(), "/2", "/d:12"}, platform);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.port_requests, (std::vector<std::optional<uint16_t>>{0x2F8}));

    const auto& log = uart.accesses();
    // 0x03 means 8 data bits, no parity and one stop bit. Adding DLAB gives 0x83, which exposes
    // the divisor latches, and the last write hides them again so that offset 0 takes data.
    const std::vector<Access> setup = {{true, UART_LCR, 0x03, 1}, {false, UART_LCR, 0x03, 1},
                                       {true, UART_LCR, 0x83, 1}, {true, UART_DLM, 0x00, 1},
                                       {true, UART_DLL, 0x0C, 1}, {true, UART_LCR, 0x03, 1}};
    // Guards the slice of six entries below against a short log.
    ASSERT_GT(log.size(), setup.size());
    EXPECT_EQ(std::vector<Access>(log.begin(), log.begin() + 6), setup);
    // After the set-up: only LSR reads and THR writes, and the line was really waited for.
    bool waited = false;
    for (size_t i = setup.size(); i < log.size(); ++i) {
        const bool poll = !log[i].write && log[i].offset == UART_LSR;
        const bool thr = log[i].write && log[i].offset == UART_THR;
        EXPECT_TRUE(poll || thr) << "access " << i;
        // At least one poll must have found the transmitter busy, or the test would not show that
        // the sender waits.
        waited = waited || (poll && (log[i].value & LSR_THRE) == 0);
    }
    EXPECT_TRUE(waited);
    expect_thre_polled_before_each_byte(uart);
    EXPECT_EQ(thr_bytes(uart), framed(data));
}

// A UART whose line control reads back other format bits than were written (a clone that
// keeps parity on, say): the set-up latches and restores what it read, not what it wrote.
class LcrReadsBack final : public PortIo {
public:
    explicit LcrReadsBack(ScriptedUart& uart) : uart_(uart) {}
    uint8_t in(uint16_t port) override {
        // The access goes through to the scripted UART, so its log holds the value before the
        // parity bits are added.
        const uint8_t value = uart_.in(port);
        constexpr uint8_t EVEN_PARITY = LCR_PARITY_ENABLE | LCR_EVEN_PARITY;
        // The base is fixed, so the wrapper changes line control reads just for a UART at 0x3F8.
        return port == 0x3F8 + UART_LCR ? static_cast<uint8_t>(value | EVEN_PARITY) : value;
    }
    void out(uint16_t port, uint8_t value) override { uart_.out(port, value); }

private:
    ScriptedUart& uart_;
};

TEST(SerputStream, SetUpLatchesAndRestoresTheLineControlItReadBack) {
    ScriptedUart uart(0x3F8);
    LcrReadsBack io(uart);
    // The two halves of the divisor differ, so swapping the latches would be noticed.
    set_up_uart({io, 0x3F8}, 0x0102);
    // The read is logged as 0x03 but the caller sees 0x03 | 0x18 = 0x1B. With DLAB that is 0x9B,
    // and 0x1B is written back at the end.
    const std::vector<Access> expected = {{true, UART_LCR, 0x03, 1}, {false, UART_LCR, 0x03, 1},
                                          {true, UART_LCR, 0x9B, 1}, {true, UART_DLM, 0x01, 1},
                                          {true, UART_DLL, 0x02, 1}, {true, UART_LCR, 0x1B, 1}};
    EXPECT_EQ(uart.accesses(), expected);
}

TEST(SerputStream, NoInitSendsEveryByteAtTheUartsCurrentSettings) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, pattern(20));
    ScriptedUart uart(0x3F8);
    SerputPlatform platform;
    platform.uart = &uart;
    const SerputRun run = run_serput_in_process({in.string(), "/1", "/n", "/d:12"}, platform);
    EXPECT_EQ(run.status, 0);
    // With /n no register but THR may be written, so the divisor given by /d has no effect and
    // stays 0 below.
    for (const Access& a : uart.writes()) {
        EXPECT_EQ(a.offset, UART_THR);
    }
    EXPECT_EQ(uart.divisor(), 0);
    expect_thre_polled_before_each_byte(uart);
    EXPECT_EQ(thr_bytes(uart), framed(pattern(20)));
}

TEST(SerputStream, EachProgressLineReachesTheConsoleRightAfterItsByte) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, pattern(2500));
    ScriptedUart uart(0x3F8);
    SerputPlatform platform;
    platform.uart = &uart;
    std::vector<std::pair<std::string, size_t>> progress; // line, bytes in THR by then
    // Counts the bytes already in THR at the moment the line arrives. A line held back in the
    // console buffer would come with a higher count. The prefix leaves out the final "transfered"
    // line.
    platform.on_console_write = [&](const std::string& piece) {
        if (piece.rfind("\rXfered", 0) == 0) {
            progress.emplace_back(piece, thr_bytes(uart).size());
        }
    };
    const SerputRun run = run_serput_in_process({in.string(), "/1"}, platform);
    EXPECT_EQ(run.status, 0);
    // Four length bytes go first; each line follows its own thousandth data byte.
    const std::vector<std::pair<std::string, size_t>> expected = {{"\rXfered Size=1000", 4 + 1000},
                                                                  {"\rXfered Size=2000", 4 + 2000}};
    EXPECT_EQ(progress, expected);
}

} // namespace

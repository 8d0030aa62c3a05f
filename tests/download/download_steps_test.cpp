// The steps of a run (download/driver.h), each on its own: what it hands to the next step, and
// what it tells on which stream when the run ends there.
#include "download/download_request.h"
#include "download/exchange_run.h"
#include "download/image_check.h"
#include "download/run_report.h"
#include "serial/uart_regs.h"
#include "support/memory_stream.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

constexpr uint16_t COM1 = 0x3F8;

// A command line that does not parse is recorded as a failure and gives default options, so the
// caller goes on with a valid object instead of reading a value that is not there.
DownloadOptions options_of(const std::vector<std::string>& args) {
    Result<DownloadOptions> options = parse_download_command_line(args);
    EXPECT_TRUE(options) << options.reason();
    return options ? *options : DownloadOptions{};
}

// Builds the request by hand, without read_download_request: the base is COM1 and the speed 115200
// whatever the words say. The words must include an image name, or at(0) throws. The name is
// copied out before the options that hold it are moved.
DownloadRequest request_for(const std::vector<std::string>& args) {
    DownloadOptions options = options_of(args);
    std::string name = options.positional.at(0);
    return {std::move(options), std::move(name), COM1, *find_baud_setting(115200)};
}

// Sends each command line through the parser and then through read_download_request. The device
// directory is an empty temporary one, so that looking for an adapter finds none, whatever is
// plugged into the machine running the test.
TEST(ParseStep, CommandLineBecomesARequestOrEndsWithTheReasonOnItsStream) {
    const TempDir no_devices; // a system without serial devices
    struct Case {
        std::vector<std::string> args;
        const char* environment; // BOARDKIT_DEVICE
        uint16_t base;           // 0: the run ends
        int32_t baud;
        std::optional<std::string> device;
        std::string console;
        std::string report; // its start
    };
    const std::string usage = "Usage: download <filename> {<comm port> {<baud rate>}}\n";
    const std::string no_adapter = "--device=auto found no USB serial adapter.\n";
    // The rows with BOARDKIT_DEVICE set show the order of precedence: the variable supplies a
    // device when the command line has none, --device beats it, and --sim leaves the request
    // without a device. The value auto means the same from the variable as from the option, so
    // both end with the same report.
    const Case cases[] = {
        {{"app.img"}, nullptr, COM1, 115200, std::nullopt, "", ""},
        {{"app.img", "4", "--baud=19200"}, nullptr, 0x2E8, 19200, std::nullopt, "", ""},
        {{"app.img"}, "/dev/ttyUSB7", COM1, 115200, "/dev/ttyUSB7", "", ""},
        {{"app.img", "--device=/dev/pts/3"}, "/dev/ttyUSB7", COM1, 115200, "/dev/pts/3", "", ""},
        {{"app.img", "--sim"}, "/dev/ttyUSB7", COM1, 115200, std::nullopt, "", ""},
        {{}, nullptr, 0, 0, std::nullopt, usage, "No image was named"},
        {{"app.img", "0"}, nullptr, 0, 0, std::nullopt, "Invalid comm port.\n", "The comm port is"},
        {{"app.img", "1", "14400"},
         nullptr,
         0,
         0,
         std::nullopt,
         "Invalid baud rate.\n",
         "The baud rate is"},
        {{"app.img", "1", "9600", "--baud=115200"},
         nullptr,
         0,
         0,
         std::nullopt,
         "",
         "Two baud rates: 9600 as <baud rate> and 115200 as --baud. Give one.\n"},
        {{"app.img", "--device=auto"}, nullptr, 0, 0, std::nullopt, "", no_adapter},
        {{"app.img"}, "auto", 0, 0, std::nullopt, "", no_adapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MemoryStream console;
        MemoryStream report;
        const std::optional<DownloadRequest> request = read_download_request(
            options_of(c.args), c.environment, no_devices.path(), {console.file, report.file});
        const std::string told = report.text();
        EXPECT_EQ(console.text(), c.console);
        // The report is compared by its start, and every text starts with an empty one. The second
        // half therefore requires that nothing was told exactly when nothing was expected.
        EXPECT_TRUE(told.starts_with(c.report) && told.empty() == c.report.empty()) << told;
        // A base of 0 stands for a run that ends here, so the same field says whether a request
        // must come back and which base it must carry.
        ASSERT_EQ(request.has_value(), c.base != 0);
        if (request) {
            EXPECT_EQ(request->image_name, "app.img");
            EXPECT_EQ(request->base, c.base);
            EXPECT_EQ(request->baud.baud_rate, c.baud);
            EXPECT_EQ(request->options.device, c.device);
        }
    }
}

// Covers what check_image accepts as well as what it refuses. An empty image is accepted, with a
// note on the report and a length of 0, so 0 and -1 must not be confused in the table.
TEST(CheckStep, ImageIsKeptAtItsStartOrRefusedWithTheReasonOnItsStream) {
    const TempDir dir;
    const auto at = [&dir](const char* name) { return dir.file(name).string(); };
    write_file(at("app.img"), std::vector<uint8_t>(1500, 0x5A));
    write_file(at("pe.img"), {'M', 'Z', 0x90, 0});
    write_file(at("empty.img"), {});
    struct Case {
        std::vector<std::string> args;
        int32_t length; // -1: refused
        std::string console;
        std::string report;
    };
    // Lengths come out in whole blocks of 1024: 1500 bytes give 2048, the 4 bytes of pe.img give
    // 1024 and an empty file stays at 0. A file that cannot be opened is named on the console with
    // the reason on the report; the other refusals leave the console empty.
    const Case cases[] = {
        {{at("app.img")}, 2048, "", ""},
        // The check peeks at the file's first bytes: the exchange still reads it from byte 0.
        {{at("pe.img"), "--any-file"}, 1024, "", ""},
        {{at("empty.img")},
         0,
         "",
         "'" + at("empty.img") + "' is empty: nothing will be programmed.\n"},
        {{at("pe.img")},
         -1,
         "",
         "'" + at("pe.img") +
             "' is a PE executable, not an image: convert it with Sectfill first (or give "
             "--any-file to program it as it is).\n"},
        {{dir.path().string()},
         -1,
         "Could not open file '" + dir.path().string() + "'.\n",
         "'" + dir.path().string() + "' is a directory, not a file.\n"},
        {{at("missing.img")},
         -1,
         "Could not open file '" + at("missing.img") + "'.\n",
         "'" + at("missing.img") + "': No such file or directory\n"},
        {{at("app.img"), "--trace=" + at("app.img")},
         -1,
         "",
         "The trace file '" + at("app.img") + "' is the image itself.\n"},
        // What was told of the image comes before the refusal.
        {{at("empty.img"), "--sim", "--sim-flash=" + at("empty.img")},
         -1,
         "",
         "'" + at("empty.img") + "' is empty: nothing will be programmed.\nThe FLASH file '" +
             at("empty.img") + "' is the image itself.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MemoryStream console;
        MemoryStream report;
        const std::optional<CheckedImage> image =
            check_image(request_for(c.args), {console.file, report.file});
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(report.text(), c.report);
        ASSERT_EQ(image.has_value(), c.length >= 0);
        if (image) {
            EXPECT_EQ(image->length, c.length);
            // A position other than 0 would make a reader that simply goes on from here skip the
            // start of the image.
            EXPECT_EQ(std::ftell(image->file.get()), 0);
        }
    }
}

// A line that stays silent until a stop comes at the `stop_at`th port access, as a stop signal or
// a failing device raises one while the host waits for the loader.
struct StoppingUart final : PortIo {
    // Handed on in the PortStop: 0 for a stop without a signal, otherwise the signal's number,
    // which the test expects to find again in the RunEnd.
    int signal = 0;
    uint64_t accesses = 0;
    // Has to be large enough for the host to get past setting up the UART and into the wait for
    // the loader; a stop before that would test another stage.
    uint64_t stop_at = 1000;
    uint8_t in(uint16_t) override {
        count();
        // Every register reads the same, as the port number is ignored. The transmitter always
        // looks empty, so the host is not held up when it sends, and the data-ready bit stays
        // clear, so it keeps polling.
        return LSR_THRE | LSR_TEMT; // nothing received
    }
    void out(uint16_t, uint8_t) override { count(); }
    void count() {
        // Equality makes it throw once: a later access would pass and only raise the count. That
        // lets the test see whether the run touched the port again after the stop.
        if (++accesses == stop_at) {
            throw PortStop("stopped", signal);
        }
    }
};

// Hands out the test's own UART for any base. It only refers to the UART, so the UART must be
// declared before the session and outlive it.
struct StoppingBackend final : PortBackend {
    explicit StoppingBackend(StoppingUart& u) : uart(u) {}
    Result<PortIo*> open(uint16_t) override { return &uart; }
    StoppingUart& uart;
};

// Runs once without a signal and once with SIGTERM. The stop is thrown out of a port access deep
// in the exchange, and run_exchange must turn it into a RunEnd: no outcome, the signal passed on,
// and the stage that was reached.
TEST(RunStep, StopEndsTheExchangeWithoutAnOutcomeAndClosesTheImage) {
    static const std::array<uint8_t, BOOT_IMAGE_LENGTH> boot{};
    for (const int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal);
        StoppingUart uart;
        uart.signal = signal;
        PortSession ports(std::make_unique<StoppingBackend>(uart));
        const DownloadRequest request = request_for({"app.img"});
        ASSERT_TRUE(prepare_port(ports, request.base, {stderr, stderr}));
        // The temporary file has no name to clean up and goes when it is closed. It stays empty,
        // as the run stops before any block of the image is needed.
        CheckedImage image{FileHandle(std::tmpfile()), 1024};
        MemoryStream console;
        MemoryStream report;
        const std::optional<RunEnd> end =
            run_exchange(ports, request, image, boot, {console.file, report.file});
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->outcome);
        EXPECT_EQ(end->signal, signal);
        EXPECT_EQ(end->reached, ExchangeStage::loader);
        // The exchange closes the file even when a stop cuts it short, so the caller is left with
        // an empty handle.
        EXPECT_EQ(image.file, nullptr);
        // The counter stands exactly at the stop: one more access on the way out, such as a
        // register restored, would have taken it to 1001.
        EXPECT_EQ(uart.accesses, uart.stop_at);
        // The stage the stop cut short keeps its line open for the verdict behind it.
        EXPECT_EQ(console.text(), "Waiting for the board to wakeup...");
        EXPECT_EQ(report.text(), "");
    }
}

// Every way a run ends: the verdict on the console after the reason or the summary on the
// report, and the backend's follow-up only after a success was told.
TEST(ReportStep, EveryEndIsToldOnItsStreamsWithItsStatus) {
    // The times give the figures in the first case: 4 s in all, erase from 1 s to 2 s, blocks from
    // 2 s to 4 s. 2048 bytes in 2 s are 1024 bytes/s, and 1024 / 11520 is 8.9 %.
    DownloadOutcome programmed;
    programmed.erase_started = std::chrono::seconds(1);
    programmed.blocks_started = std::chrono::seconds(2);
    programmed.ended = std::chrono::seconds(4);
    DownloadOutcome unverified = programmed;
    unverified.failure = DownloadFailure::verify_failed;
    const std::string success = "Successfully programmed 'app.img'.\n";
    const std::string failure = "Failed to program 'app.img'.\n";
    // One row per ending. The outcome is a pointer so that null can stand for a stop; the signal,
    // the board's stop and the stage reached then choose the text.
    struct Case {
        const char* name;
        const DownloadOutcome* outcome; // null: a stop ended the run
        int signal;
        bool sim;
        std::optional<std::string> follow_up; // its reason
        std::string console;
        std::string report;
        int status;
        bool followed_up;
        bool board_stopped = false;
        std::optional<ExchangeStage> reached = std::nullopt; // by a run a stop ended
    };
    const std::string unchanged = "the FLASH is as it was.";
    // A run stopped without a signal starts its verdict with a newline, which ends the line the
    // stage left open. An interrupted run has no verdict on the console; the newline goes before
    // its reason on the report. Its status is 128 plus the signal: 130 for SIGINT, 143 for
    // SIGTERM, 129 for SIGHUP. A failed follow-up keeps the success on the console but turns the
    // status into 1.
    const Case cases[] = {
        {"programmed", &programmed, 0, false, std::nullopt, success,
         "Programmed 2048 bytes in 4.000 s (erase 1.000 s); blocks at 1024 bytes/s, 8.9 % of the "
         "line's 11520 bytes/s at 115200 bit/s.\n",
         0, true},
        // The simulation told its own summary.
        {"programmed on the simulated board", &programmed, 0, true, std::nullopt, success, "", 0,
         true},
        {"programmed, then the follow-up failed", &programmed, 0, true,
         "The programmed image stopped the board: a fault.", success,
         "The programmed image stopped the board: a fault.\n", 1, true},
        {"read-back found a difference", &unverified, 0, false, std::nullopt, failure,
         "The board's read-back after programming found a difference: the FLASH does not hold "
         "the image.\n",
         1, false},
        {"stopped", nullptr, 0, false, std::nullopt, "\n" + failure, "", 1, false},
        // Regression: a damaged boot program that ran astray was explained by the simulated
        // board's stop line alone.
        {"the board stopped", nullptr, 0, true, std::nullopt, "\n" + failure,
         "The boot program stopped the board: it was damaged on its way to the board. Reset the "
         "board and run again.\n",
         1, false, true, ExchangeStage::boot_program},
        // Regression: every interruption said the FLASH may hold a partial image, even one while
        // download still waited for the loader.
        {"interrupted waiting for the loader", nullptr, SIGINT, false, std::nullopt, "",
         "\nInterrupted (SIGINT) before anything reached the board: " + unchanged + "\n",
         128 + SIGINT, false, false, ExchangeStage::loader},
        {"interrupted before the erase", nullptr, SIGTERM, false, std::nullopt, "",
         "\nInterrupted (SIGTERM) before the erase: " + unchanged +
             " Reset the board before you run download again.\n",
         128 + SIGTERM, false, false, ExchangeStage::boot_program},
        {"interrupted in the erase", nullptr, SIGHUP, false, std::nullopt, "",
         "\nInterrupted (SIGHUP) after the erase began: the FLASH is now partly erased or "
         "written. Reset the board and run download again.\n",
         128 + SIGHUP, false, false, ExchangeStage::erase},
        {"interrupted in the blocks", nullptr, SIGINT, false, std::nullopt, "",
         "\nInterrupted (SIGINT) after the erase began: the FLASH is now partly erased or "
         "written. Reset the board and run download again.\n",
         128 + SIGINT, false, false, ExchangeStage::blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRequest request = request_for({"app.img"});
        request.options.sim.enabled = c.sim;
        bool followed_up = false;
        MemoryStream console;
        MemoryStream report;
        // In order: the outcome, the signal, whether the board stopped, and the stage reached. The
        // outcome stays empty for a stop and is filled in below for a run that got to its end.
        RunEnd end{std::nullopt, c.signal, c.board_stopped, c.reached};
        if (c.outcome != nullptr) {
            end.outcome = *c.outcome;
        }
        const int status = report_run(end, request, 2048,
                                      [&] {
                                          // The flag is needed because a follow-up that returns
                                          // nothing looks from outside like one that was not
                                          // called.
                                          followed_up = true;
                                          return c.follow_up;
                                      },
                                      {console.file, report.file});
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(report.text(), c.report);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(followed_up, c.followed_up);
    }
}

} // namespace

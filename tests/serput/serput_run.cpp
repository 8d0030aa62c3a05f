/*
 * Drives run_serput inside the test process and turns what it does into a SerputRun. Console text
 * goes through a custom stdio stream whose write callback stores each piece and lets the
 * platform's hook act in mid-run; afterwards the pieces are joined and the banner is checked and
 * cut off. On the port side, ClaimNoting records the claimed base and forwards to the real or
 * scripted backend, and the privilege callback logs that base as a port request. The remaining
 * helpers compute expected streams and texts, and pick sent bytes out of a UART log by following
 * DLAB.
 */
#include "serput_run.h"

#include "hostio/file_handle.h"
#include "serial/device_port_backend.h"
#include "serial/uart.h"
#include "serput/serput.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

// The header's extern declaration gives this constant external linkage; without it a const pointer
// would be private to this file.
const char* const SERPUT_BANNER = "     +--------------------------------+\n"
                                  "     | BIN FILE TRANSFER USING RS232C |\n"
                                  "     |                   MARVOLITE 91 |\n"
                                  "     |     SERPUT VER 2.84            |\n"
                                  "     +--------------------------------+\n"
                                  "8BIT,1 Stop,No Parity,(38.4K)\n"
                                  "Stream Format:< n + 6 >(4)+data(n byte)+checksum(2)\n";

namespace {

// The platform's UART as a backend: a ScriptedUart the run does not own, or a refusal.
class PlatformBackend final : public PortBackend {
public:
    explicit PlatformBackend(const SerputPlatform& platform) : platform_(platform) {}
    // The base is ignored here: a test learns which UART was chosen from the claim noted by the
    // wrapper.
    Result<PortIo*> open(uint16_t) override {
        if (platform_.uart == nullptr) {
            return Failure{platform_.refusal};
        }
        return static_cast<PortIo*>(platform_.uart);
    }

private:
    // Held by reference, so the platform must outlive the port session.
    const SerputPlatform& platform_;
};

// Notes the UART a backend is asked to claim.
class ClaimNoting final : public PortBackend {
public:
    ClaimNoting(std::unique_ptr<PortBackend> inner, std::optional<uint16_t>& claimed)
        : inner_(std::move(inner)), claimed_(claimed) {}
    // A run that uses no UART makes no claim, and the noted value then stays empty.
    void claim(uint16_t base) override {
        claimed_ = base;
        inner_->claim(base);
    }
    std::optional<std::string> prepare(uint16_t base) override { return inner_->prepare(base); }
    Result<PortIo*> open(uint16_t base) override { return inner_->open(base); }
    void drain() override { inner_->drain(); }
    void finish(const PortStop* stop) override { inner_->finish(stop); }

private:
    std::unique_ptr<PortBackend> inner_;
    // Refers to a local of the runner, which the privilege callback reads later in the same run.
    std::optional<uint16_t>& claimed_;
};

// The cookie handed to the console stream. It must stay valid until the stream is closed, since
// closing flushes what is left.
struct ConsoleRecord {
    SerputRun* run;
    const SerputPlatform* platform;
};

ssize_t record_console_write(void* cookie, const char* data, size_t size) {
    auto* record = static_cast<ConsoleRecord*>(cookie);
    // The data is not null-terminated, so the size has to be given.
    std::string piece(data, size);
    record->run->console_writes.push_back(piece);
    if (record->platform->on_console_write) {
        record->platform->on_console_write(piece);
    }
    // Reporting the full size tells stdio that all was written; a smaller count would be taken as
    // a write error.
    return static_cast<ssize_t>(size);
}

} // namespace

SerputRun run_serput_in_process(const std::vector<std::string>& args,
                                const SerputPlatform& platform) {
    SerputRun run;
    // Declared outside the block below, whose end closes the console. The last buffered text thus
    // arrives before the pieces are joined.
    ConsoleRecord record{&run, &platform};
    cookie_io_functions_t functions{};
    functions.write = record_console_write;
    {
        // A fully buffered stream: text shows up here only where the sender flushes it.
        FileHandle console(fopencookie(&record, "w", functions));
        // The buffer must be set before the first output. Text that exceeds its 64 KiB would come
        // through without a flush.
        std::setvbuf(console.get(), nullptr, _IOFBF, 1 << 16);
        std::optional<uint16_t> claimed;
        const SerputPortFactory make_port_session = [&](const std::string& device) {
            // The port is asked for when its privileges are given up, before any file is opened.
            const PrivilegeDrop give_up = [&]() -> std::optional<std::string> {
                // Logs whatever has been claimed by now, so a claim has to come before the
                // privileges are given up to be seen here.
                run.port_requests.push_back(claimed);
                if (platform.on_port_request) {
                    platform.on_port_request();
                }
                // With a serial device the platform's privilege error is not applied.
                if (!device.empty()) {
                    return std::nullopt;
                }
                if (platform.privilege_error.empty()) {
                    return std::nullopt;
                }
                return platform.privilege_error;
            };
            std::unique_ptr<PortBackend> backend;
            if (device.empty()) {
                backend = std::make_unique<PlatformBackend>(platform);
            } else {
                backend =
                    std::make_unique<DevicePortBackend>(device, [&run](const std::string& message) {
                        run.device_faults.push_back(message);
                    });
            }
            return PortSession(std::make_unique<ClaimNoting>(std::move(backend), claimed), give_up);
        };
        char* report_text = nullptr;
        size_t report_size = 0;
        FileHandle report(open_memstream(&report_text, &report_size));
        run.status = run_serput(args, console.get(), report.get(), make_port_session);
        // The memory stream sets the pointer and size when it is flushed or closed, so it is
        // closed before they are read. The buffer then belongs to the caller, who frees it.
        report.reset();
        run.report.assign(report_text, report_size);
        std::free(report_text);
    }
    std::string all;
    for (const std::string& piece : run.console_writes) {
        all += piece;
    }
    const std::string banner = SERPUT_BANNER;
    if (!platform.banner_first) {
        EXPECT_EQ(all.find(banner.substr(0, banner.find('\n'))), std::string::npos) << "no banner";
        run.text = all;
        return run;
    }
    EXPECT_EQ(all.substr(0, banner.size()), banner);
    // The smaller of the two lengths keeps substr from throwing when the run printed less than a
    // banner.
    run.text = all.substr(std::min(all.size(), banner.size()));
    return run;
}

std::vector<uint8_t> framed(const std::vector<uint8_t>& data) {
    // The 6 covers the length field itself and the sum. For "abc" the length is 9 and the sum 97 +
    // 98 + 99 = 294 = 0x126, so the stream is 09 00 00 00 61 62 63 26 01.
    const auto length = static_cast<uint32_t>(data.size() + 6);
    std::vector<uint8_t> stream = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16),
                                   static_cast<uint8_t>(length >> 24)};
    // Just the data bytes are summed, not the length field, and the low 16 bits are sent.
    uint32_t sum = 0;
    for (uint8_t b : data) {
        stream.push_back(b);
        sum += b;
    }
    stream.push_back(static_cast<uint8_t>(sum));
    stream.push_back(static_cast<uint8_t>(sum >> 8));
    return stream;
}

std::string transfer_text(uint32_t n) {
    std::string text = "\ndata size:" + std::to_string(n) + "\n";
    for (uint32_t mark = 1000; mark <= n; mark += 1000) {
        text += "\rXfered Size=" + std::to_string(mark);
    }
    return text + "\rtransfered Size=" + std::to_string(n) + "\n";
}

namespace {

// While DLAB is set, offset 0 is the low divisor latch, so a write there is set-up and not data.
bool is_thr_write(const ScriptedUart::Access& a, uint8_t lcr) {
    return a.write && a.offset == UART_THR && (lcr & LCR_DLAB) == 0;
}

} // namespace

std::vector<uint8_t> thr_bytes(const ScriptedUart& uart) {
    std::vector<uint8_t> bytes;
    // Starts with DLAB clear, so bytes sent without any set-up are counted too.
    uint8_t lcr = 0;
    for (const ScriptedUart::Access& a : uart.accesses()) {
        if (is_thr_write(a, lcr)) {
            bytes.push_back(a.value);
        } else if (a.write && a.offset == UART_LCR) {
            lcr = a.value;
        }
    }
    return bytes;
}

void expect_thre_polled_before_each_byte(const ScriptedUart& uart) {
    const auto& log = uart.accesses();
    uint8_t lcr = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (is_thr_write(log[i], lcr)) {
            // Keeps the index below from wrapping. ASSERT returns from the function on failure,
            // which is why this helper returns void.
            ASSERT_GT(i, 0u);
            // The access just before must be the successful poll, so one poll cannot serve two
            // bytes.
            const ScriptedUart::Access& poll = log[i - 1];
            EXPECT_TRUE(!poll.write && poll.offset == UART_LSR && (poll.value & LSR_THRE) != 0)
                << "THR write at access " << i << " without a THRE poll before it";
        } else if (log[i].write && log[i].offset == UART_LCR) {
            lcr = log[i].value;
        }
    }
}

// download and serput with their direct I/O-port backend (ioperm, inb/outb) on an emulated PC:
// the programs run as root in a Linux guest and drive QEMU's 16550 at 0x3F8, whose far end is
// boardsim on a unix socket. Each case boots the guest once for one run of one program.
#include "emulated_pc.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous bounds: the guest is emulated instruction by instruction on a shared machine, where a
// boot takes about three seconds and the longest run about as long again.
constexpr auto BOOT_LIMIT = 60s;
constexpr auto RUN_LIMIT = 60s;
constexpr auto FAR_END_LIMIT = 20s;
// The capture ends when the emulator closes the socket; boardsim's idle limit, which would end
// it while the guest still boots, is set beyond every bound here.
constexpr const char* CAPTURE_IDLE = "--capture-idle=900";
// The board stops answering once this many bytes from the host arrived: the boot code, the
// commands and a probe or two take about 2,060, so this is some eighteen blocks into the image.
constexpr const char* SILENT_BOARD = "--fault=silent-after=20000";

// COM1 as the guest leaves it before each run (see uart_state.cpp): a line format, divisor,
// interrupt enable and FIFO state that neither program ever sets.
constexpr const char* MARKED_UART = "lcr=1b ier=08 iir=01 dll=5a dlm=a5";

const std::filesystem::path guest_dir = KIT_QEMU_GUEST_DIR;
const std::filesystem::path boardsim_program = KIT_BOARDSIM_PROGRAM;

GuestFiles guest_files() {
    return {guest_dir / "qemu", guest_dir / "firmware.rom", guest_dir / "vmlinuz",
            guest_dir / "initramfs.cpio"};
}

// The guest's files as the host sees them (prepare_guest.sh lays them out).
std::vector<uint8_t> guest_image(const std::string& name) {
    return read_file(guest_dir / "root" / "images" / name);
}

// What the board's FLASH must hold from address 0: the image, then zeros up to the end of its
// last 1024-byte block.
std::vector<uint8_t> programmed_image(std::vector<uint8_t> image) {
    image.resize((image.size() + 1023) / 1024 * 1024, 0);
    return image;
}

// serput's framed stream: the total length n + 6, the data, the 16-bit sum, little-endian.
std::vector<uint8_t> framed_stream(const std::vector<uint8_t>& data) {
    const auto total = static_cast<uint32_t>(data.size() + 6);
    std::vector<uint8_t> stream;
    for (int shift = 0; shift < 32; shift += 8) {
        stream.push_back(static_cast<uint8_t>(total >> shift));
    }
    uint32_t sum = 0;
    for (uint8_t byte : data) {
        sum += byte;
    }
    stream.insert(stream.end(), data.begin(), data.end());
    stream.push_back(static_cast<uint8_t>(sum));
    stream.push_back(static_cast<uint8_t>(sum >> 8));
    return stream;
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!path_exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class DirectPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& path : {guest_files().qemu, guest_files().firmware, guest_files().kernel,
                                 guest_files().initramfs}) {
            if (!path_exists(path)) {
                GTEST_SKIP() << path
                             << " is missing: the guest set-up (qemu_guest_setup) did not run";
            }
        }
    }

    std::filesystem::path file(const std::string& name) const { return dir_.file(name); }

    std::vector<std::string> boardsim(std::vector<std::string> options) const {
        options.insert(options.begin(),
                       {boardsim_program.string(), "--socket=" + file("com1.sock").string()});
        return options;
    }

    // A far end that records every byte reaching it; listening before the guest boots, so that
    // nothing the program sends is lost.
    std::unique_ptr<ChildProcess> start_capture() const {
        auto far_end = std::make_unique<ChildProcess>(
            boardsim({"--capture=" + file("capture.bin").string(), CAPTURE_IDLE}),
            ChildProcess::Options::logged_to(file("boardsim.log")));
        EXPECT_TRUE(far_end->started()) << far_end->error();
        EXPECT_TRUE(wait_for_file(file("com1.sock"), FAR_END_LIMIT)) << "boardsim does not listen";
        return far_end;
    }

    std::string far_end_log() const {
        const std::vector<uint8_t> log = read_file(file("boardsim.log"));
        return "--- boardsim ---\n" + std::string(log.begin(), log.end());
    }

    TempDir dir_;
};

// ---- download: the whole exchange with the simulated board, through COM1 ----

struct DownloadCase {
    const char* name;
    const char* image;
    const char* baud;
    // What the run leaves in COM1: 8N1 at the divisor of the chosen speed, interrupts off,
    // FIFOs on.
    const char* uart_after;
};

const DownloadCase download_cases[] = {
    {"SmallImageAt115200", "small.img", "115200", "lcr=03 ier=00 iir=c1 dll=01 dlm=00"},
    {"SmallImageAt9600", "small.img", "9600", "lcr=03 ier=00 iir=c1 dll=0c dlm=00"},
    {"LargeImageAt115200", "large.img", "115200", "lcr=03 ier=00 iir=c1 dll=01 dlm=00"},
    {"LargeImageAt9600", "large.img", "9600", "lcr=03 ier=00 iir=c1 dll=0c dlm=00"},
};

// Failure messages name the case.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadTest : public DirectPortTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, ProgramsTheFlashWithTheImage) {
    const DownloadCase& c = GetParam();
    const std::string image_path = std::string("/images/") + c.image;
    EmulatedPc pc(guest_files(), dir_.path(), {{"download", image_path, "1", c.baud}, ""});
    ASSERT_TRUE(pc.started()) << pc.start_error();

    // The board is reset once the program waits for it, as a user would do it: a board that
    // woke earlier would call its loader's "<" into a UART nobody reads yet.
    ASSERT_TRUE(pc.wait_for_console("Waiting for the board to wakeup...", BOOT_LIMIT))
        << pc.transcript();
    ChildProcess board(boardsim({"--flash-out=" + file("flash.bin").string()}),
                       ChildProcess::Options::logged_to(file("boardsim.log")));
    ASSERT_TRUE(board.started()) << board.error();

    const GuestOutcome outcome = pc.finish(RUN_LIMIT);
    EXPECT_EQ(board.wait(FAR_END_LIMIT), std::optional<int>(0)) << far_end_log();
    ASSERT_TRUE(outcome.powered_off) << pc.transcript();
    EXPECT_EQ(outcome.status, std::optional<int>(0)) << outcome.output;
    EXPECT_NE(outcome.output.find("Successfully programmed '" + image_path + "'."),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.uart_after, c.uart_after);

    const std::vector<uint8_t> expected = programmed_image(guest_image(c.image));
    std::vector<uint8_t> flash = read_file(file("flash.bin"));
    ASSERT_GE(flash.size(), expected.size()) << far_end_log();
    flash.resize(expected.size());
    EXPECT_TRUE(flash == expected) << "the FLASH does not hold the image";
}

INSTANTIATE_TEST_SUITE_P(EmulatedPc, DownloadTest, ::testing::ValuesIn(download_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DirectPortTest, BoardThatFallsSilentDuringTheBlocksFailsTheDownload) {
    EmulatedPc pc(guest_files(), dir_.path(),
                  {{"download", "/images/large.img", "1", "115200"}, ""});
    ASSERT_TRUE(pc.started()) << pc.start_error();
    ASSERT_TRUE(pc.wait_for_console("Waiting for the board to wakeup...", BOOT_LIMIT))
        << pc.transcript();
    ChildProcess board(boardsim({SILENT_BOARD}),
                       ChildProcess::Options::logged_to(file("boardsim.log")));
    ASSERT_TRUE(board.started()) << board.error();

    const GuestOutcome outcome = pc.finish(RUN_LIMIT);
    board.stop(2s);
    ASSERT_TRUE(outcome.powered_off) << pc.transcript();
    EXPECT_EQ(outcome.status, std::optional<int>(1)) << outcome.output;
    EXPECT_NE(outcome.output.find("Failed to program '/images/large.img'."), std::string::npos)
        << outcome.output;
    // It gave up in the block stage, part-way through the image.
    const size_t blocks = outcome.output.find("Programming the FLASH...(");
    ASSERT_NE(blocks, std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("100%)", blocks), std::string::npos) << outcome.output;
}

// ---- serput: the stream as it leaves COM1 at the default divisor ----

struct SerputCase {
    const char* name;
    const char* image;
    bool raw;
};

const SerputCase serput_cases[] = {
    {"Framed", "large.img", false},
    {"Raw", "small.img", true},
};

void PrintTo(const SerputCase& c, std::ostream* os) {
    *os << c.name;
}

class SerputTest : public DirectPortTest, public ::testing::WithParamInterface<SerputCase> {};

TEST_P(SerputTest, FarEndReceivesTheExactStream) {
    const SerputCase& c = GetParam();
    auto far_end = start_capture();
    std::vector<std::string> command{"serput", std::string("/images/") + c.image, "/1"};
    if (c.raw) {
        command.push_back("/g");
    }
    EmulatedPc pc(guest_files(), dir_.path(), {command, ""});
    ASSERT_TRUE(pc.started()) << pc.start_error();

    const GuestOutcome outcome = pc.finish(BOOT_LIMIT + RUN_LIMIT);
    // The far end ends when the emulator closes its side of the socket.
    EXPECT_EQ(far_end->wait(FAR_END_LIMIT), std::optional<int>(0)) << far_end_log();
    ASSERT_TRUE(outcome.powered_off) << pc.transcript();
    EXPECT_EQ(outcome.status, std::optional<int>(0)) << outcome.output;
    // 8N1 at the default divisor 3; interrupt enable and FIFOs are not serput's business.
    EXPECT_EQ(outcome.uart_after, "lcr=03 ier=08 iir=01 dll=03 dlm=00");

    const std::vector<uint8_t> image = guest_image(c.image);
    const std::vector<uint8_t> expected = c.raw ? image : framed_stream(image);
    EXPECT_TRUE(read_file(file("capture.bin")) == expected) << "the captured stream differs";
}

INSTANTIATE_TEST_SUITE_P(EmulatedPc, SerputTest, ::testing::ValuesIn(serput_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- no port permission: an unprivileged user gets a clear refusal ----

struct RefusalCase {
    const char* name;
    std::vector<std::string> command;
};

const RefusalCase refusal_cases[] = {
    {"Download", {"download", "/images/small.img"}},
    {"Serput", {"serput", "/images/small.img", "/1"}},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public DirectPortTest, public ::testing::WithParamInterface<RefusalCase> {};

// A port access without the kernel's permission would kill the program with a segmentation
// fault, so status 1 with the refusal shows that none was tried; the registers are as the guest
// left them and the far end confirms that no byte left the UART.
TEST_P(RefusalTest, UnprivilegedUserIsRefusedBeforeAnyPortAccess) {
    auto far_end = start_capture();
    EmulatedPc pc(guest_files(), dir_.path(), {GetParam().command, "kit"});
    ASSERT_TRUE(pc.started()) << pc.start_error();

    const GuestOutcome outcome = pc.finish(BOOT_LIMIT + RUN_LIMIT);
    EXPECT_EQ(far_end->wait(FAR_END_LIMIT), std::optional<int>(0)) << far_end_log();
    ASSERT_TRUE(outcome.powered_off) << pc.transcript();
    EXPECT_EQ(outcome.status, std::optional<int>(1)) << outcome.output;
    EXPECT_NE(outcome.output.find("Cannot access the UART at I/O port 0x3F8: permission denied"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.uart_before, MARKED_UART);
    EXPECT_EQ(outcome.uart_after, MARKED_UART);
    EXPECT_TRUE(read_file(file("capture.bin")).empty());
}

INSTANTIATE_TEST_SUITE_P(EmulatedPc, RefusalTest, ::testing::ValuesIn(refusal_cases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace

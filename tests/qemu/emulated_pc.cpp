#include "emulated_pc.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);
constexpr auto STOP_GRACE = std::chrono::seconds(2);

constexpr std::string_view OUTPUT_BEGIN = "kit-output-begin\n";
constexpr std::string_view RESULT_LINE = "kit-result status=";
constexpr std::string_view UART_BEFORE_LINE = "kit-uart-before ";
constexpr std::string_view UART_AFTER_LINE = "kit-uart-after ";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The guest's terminal turns every line end into CR LF; the program's own lone CRs (its in-place
// progress lines) stay as they are.
std::string without_terminal_line_ends(std::string text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        plain.push_back(text[i]);
    }
    return plain;
}

// The rest of the line that starts with `label`, searched from `from`; empty when there is none.
std::string line_after(const std::string& text, std::string_view label, size_t from) {
    const size_t start = text.find(label, from);
    if (start == std::string::npos) {
        return {};
    }
    const size_t value = start + label.size();
    return text.substr(value, text.find('\n', value) - value);
}

std::string kernel_command_line(const GuestProgram& program) {
    // COM1 stays the program's: the kernel registers only the two standard ports and writes its
    // console, quietly, to the second. A panic ends the machine instead of hanging it.
    std::string line = "console=ttyS1 8250.nr_uarts=2 quiet panic=-1 kit_run=";
    for (size_t i = 0; i < program.command.size(); ++i) {
        line += (i == 0 ? "" : ",") + program.command[i];
    }
    if (!program.user.empty()) {
        line += " kit_user=" + program.user;
    }
    return line;
}

std::vector<std::string> qemu_command(const GuestFiles& files,
                                      const std::filesystem::path& com1_socket,
                                      const std::filesystem::path& console_log,
                                      const GuestProgram& program) {
    return {
        files.qemu.string(),
        "-machine",
        "pc",
        "-accel",
        "tcg",
        "-m",
        "128",
        "-smp",
        "1",
        "-nodefaults",
        "-no-user-config",
        "-display",
        "none",
        "-monitor",
        "none",
        // The minimal firmware boots the kernel straight from fw_cfg and writes nothing to COM1,
        // where the default firmware would print its banner before the program runs.
        "-bios",
        files.firmware.string(),
        "-kernel",
        files.kernel.string(),
        "-initrd",
        files.initramfs.string(),
        "-append",
        kernel_command_line(program),
        // The first -serial is COM1 (0x3F8, IRQ 4), the second COM2 (0x2F8, IRQ 3).
        "-chardev",
        "socket,id=com1,path=" + com1_socket.string() + ",reconnect=1",
        "-serial",
        "chardev:com1",
        "-chardev",
        "file,id=console,path=" + console_log.string(),
        "-serial",
        "chardev:console",
        // Power-off and any reset end the emulator.
        "-no-reboot",
    };
}

} // namespace

EmulatedPc::EmulatedPc(const GuestFiles& files, const std::filesystem::path& work_dir,
                       const GuestProgram& program)
    : com1_socket_(work_dir / "com1.sock"), console_log_(work_dir / "console.log"),
      emulator_log_(work_dir / "qemu.log"),
      emulator_(qemu_command(files, com1_socket_, console_log_, program),
                ChildProcess::Options::logged_to(emulator_log_)) {}

bool EmulatedPc::wait_for_console(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (read_text(console_log_).find(text) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline ||
            emulator_.wait(std::chrono::milliseconds(0))) {
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

GuestOutcome EmulatedPc::finish(std::chrono::milliseconds limit) {
    GuestOutcome outcome;
    outcome.powered_off = emulator_.wait(limit).has_value();
    if (!outcome.powered_off) {
        emulator_.stop(STOP_GRACE);
    }
    const std::string console = without_terminal_line_ends(read_text(console_log_));
    const size_t begin = console.find(OUTPUT_BEGIN);
    if (begin == std::string::npos) {
        return outcome;
    }
    outcome.uart_before = line_after(console, UART_BEFORE_LINE, 0);
    const size_t output_start = begin + OUTPUT_BEGIN.size();
    const size_t result = console.find(RESULT_LINE, output_start);
    // The program's output ends at the result line; the guest adds one line end before it, in
    // case the program's last line had none.
    const size_t output_end = result == std::string::npos ? console.size() : result;
    outcome.output = console.substr(output_start, output_end - output_start);
    if (result != std::string::npos) {
        if (!outcome.output.empty() && outcome.output.back() == '\n') {
            outcome.output.pop_back();
        }
        outcome.uart_after = line_after(console, UART_AFTER_LINE, result);
        const char* digits = console.data() + result + RESULT_LINE.size();
        int status = 0;
        if (std::from_chars(digits, console.data() + console.size(), status).ec == std::errc()) {
            outcome.status = status;
        }
    }
    return outcome;
}

std::string EmulatedPc::transcript() const {
    return "--- guest console ---\n" + without_terminal_line_ends(read_text(console_log_)) +
           "\n--- emulator ---\n" + read_text(emulator_log_);
}

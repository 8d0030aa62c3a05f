// One boot of an emulated PC that runs one program of the kit as its only task.
//
// The PC is QEMU's software-emulated "pc" machine with two 16550 UARTs: COM1 (0x3F8) is the
// program's, with its far end on a unix socket; COM2 carries the guest kernel's console, which
// is written to a file here. The guest's /init (guest_init.sh) runs the program chosen on the
// kernel command line, prints its output and exit status on the console and powers off.
//
// QEMU's 16550 does not pace transmission and a socket carries no line speed: a run proves the
// register sequences and the bytes, not the timing.
#pragma once

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the guest set-up prepared: the emulator, its firmware and the guest's kernel and files.
struct GuestFiles {
    std::filesystem::path qemu;
    std::filesystem::path firmware;
    std::filesystem::path kernel;
    std::filesystem::path initramfs;
};

// A program in the guest's /bin with its arguments, run as root or as an unprivileged user.
struct GuestProgram {
    std::vector<std::string> command;
    std::string user; // empty: root
};

// What the guest reported when it ended.
struct GuestOutcome {
    bool powered_off = false;  // the emulator ended on its own within the time allowed
    std::optional<int> status; // the program's exit status, when its result line arrived
    std::string output;        // what the program printed (console line ends given back as \n)
    // COM1's registers just before and after the run, as "lcr=.. ier=.. iir=.. dll=.. dlm=.."
    // (hexadecimal); before the run the guest sets a state that neither program ever sets.
    std::string uart_before;
    std::string uart_after;
};

class EmulatedPc {
public:
    // Boots the machine; work_dir holds the COM1 socket path, the console and the emulator log.
    // QEMU connects to the socket as a client and, until something listens there, tries again
    // every second, so the far end may start before or after the boot.
    EmulatedPc(const GuestFiles& files, const std::filesystem::path& work_dir,
               const GuestProgram& program);

    bool started() const { return emulator_.started(); }
    const std::string& start_error() const { return emulator_.error(); }
    const std::filesystem::path& com1_socket() const { return com1_socket_; }

    // Waits until the console shows `text`. False when the time is up or the machine went down.
    bool wait_for_console(std::string_view text, std::chrono::milliseconds limit);
    // Waits for the guest to power off (stopping the emulator when it has not within `limit`)
    // and reads the program's result from the console.
    GuestOutcome finish(std::chrono::milliseconds limit);

    // The whole console and the emulator's own messages, to explain a failure.
    std::string transcript() const;

private:
    std::filesystem::path com1_socket_;
    std::filesystem::path console_log_;
    std::filesystem::path emulator_log_;
    ChildProcess emulator_;
};

// serput: sends one file out of COM1 or COM2, framed (length, data, checksum) or raw, or writes
// the very same byte stream into another file.
#pragma once

#include "serial/port_io.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the platform gives the sender for reaching its UART.
struct PortAccess {
    // The UART's registers; null when no UART was asked for or it cannot be reached.
    std::unique_ptr<PortIo> io;
    // Why the UART cannot be reached, in one line naming the port; told once the files are open.
    std::string refusal;
    // A failure that must stop the run before any file is opened (privileges still held).
    std::string privilege_error;
};

// Called exactly once, after the command line was read and before any file is opened. It gets
// the chosen UART's base address, or none when the run sends into a file or nowhere and needs
// no port at all, and the serial device named by --device (empty: the UART's own I/O ports).
using PortOpener =
    std::function<PortAccess(std::optional<uint16_t> uart_base, const std::string& device)>;

// The whole run: banner, command line, files, UART set-up, stream, closing lines. `args` are the
// words after the program name; all text goes to `console`. Returns the exit status: 0 after
// success and after the usage text, 1 after a failure.
int run_serput(const std::vector<std::string>& args, std::FILE* console,
               const PortOpener& open_port);

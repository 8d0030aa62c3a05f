// serput: sends one file out of COM1 or COM2, framed (length, data, checksum) or raw, or writes
// the very same byte stream into another file.
#pragma once

#include "serial/port_session.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The lifecycle of the sender's UART (serial/port_session.h): through the serial device named by
// --device or BOARDKIT_DEVICE (auto worked out), or with `device` empty the UART's own I/O ports.
// Asked for once, after the command line was read and before any file is opened; a run that sends
// into a file or nowhere still passes it, to give up borrowed privileges.
using SerputPortFactory = std::function<PortSession(const std::string& device)>;

// The whole run: banner, command line, files, UART set-up, stream, closing lines. `args` are the
// words after the program name; the sender's own text goes to `console`, every reason for a
// failure and every hint to `report`. Returns the exit status: 0 after success and after the
// usage text, 1 after a failure.
int run_serput(const std::vector<std::string>& args, std::FILE* console, std::FILE* report,
               const SerputPortFactory& make_port_session);

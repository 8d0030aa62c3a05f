// Which backend reaches the UART, as the command line chose it: the real UART at its I/O
// ports, a serial device with --device, or the simulated board with --sim; any of them traced
// with --trace.
#pragma once

#include "download/command_line.h"
#include "download/console_streams.h"
#include "serial/device_port_io.h"
#include "serial/port_backend.h"

#include <cstdio>
#include <memory>

// `on_fault` hears of a serial device failing mid-run. The report hears of a trace left
// incomplete and takes the simulated road's lines; the console takes the output of the image the
// simulated board runs (--sim-run).
std::unique_ptr<PortBackend> choose_port_backend(const DownloadOptions& options,
                                                 const DeviceFaultHandler& on_fault,
                                                 const ConsoleStreams& out);

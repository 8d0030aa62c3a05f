// Runs the sender in-process: its console and its report go to recording streams, its UART (if the
// run asks for one) is a ScriptedUart, or the real serial device named by --device, and every port
// request is noted.
#pragma once

#include "support/scripted_uart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SerputRun {
    int status = -1;
    std::string text;                        // console text after the banner, if any
    std::string report;                      // the reasons and hints on standard error
    std::vector<std::string> console_writes; // each piece as it reached the console
    std::vector<std::optional<uint16_t>> port_requests;
    std::vector<std::string> device_faults; // from the serial device behind --device
};

struct SerputPlatform {
    ScriptedUart* uart = nullptr; // handed out when a UART is asked for
    std::string refusal;          // else this refusal
    std::string privilege_error;
    // Sees each piece of console text as it arrives, while the run is still going.
    std::function<void(const std::string&)> on_console_write;
    // Called when the run asks for its port.
    std::function<void()> on_port_request;
    // The run prints the banner first; false: it only answers --help or --version, without it.
    bool banner_first = true;
};

extern const char* const SERPUT_BANNER;

// A small file to send: three bytes.
inline const std::vector<uint8_t> ABC = {'a', 'b', 'c'};

SerputRun run_serput_in_process(const std::vector<std::string>& args,
                                const SerputPlatform& platform = {});

// The framed stream of `data`: n + 6 little-endian, the data, the 16-bit sum.
std::vector<uint8_t> framed(const std::vector<uint8_t>& data);
// The console text of a run that sends n bytes: data size, progress lines, final count.
std::string transfer_text(uint32_t n);

// The bytes written to THR (offset 0 while DLAB was clear), in order.
std::vector<uint8_t> thr_bytes(const ScriptedUart& uart);
// Every THR write directly follows an LSR read that found THRE set.
void expect_thre_polled_before_each_byte(const ScriptedUart& uart);

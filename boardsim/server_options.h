// The command line of boardsim.
#pragma once

#include "base/result.h"
#include "cosim/line_faults.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

enum class LineKind { Pty, Socket };

struct ServerOptions {
    LineKind line = LineKind::Pty;
    std::string socket_path;
    uint32_t bus_width_pins = board::BUS_PINS_32;
    std::string flash_out;
    board::BootMode boot = board::BootMode::SerialLoader; // --boot=serial|flash
    std::string flash_in;                                 // --flash-in=FILE: the FLASH at power-up
    std::string lamps_out;                                // --lamps=FILE: the lamp rows
    bool show_uart = false;                               // --show-uart: the program's UART text
    cosim::FaultPlan faults; // the faults boardsim applies (FaultRoad::Boardsim): the board's own
    board::FlashTimingModel flash_timing;
    board::CoreTiming core_timing = board::DEFAULT_CORE_TIMING; // --cpu-clock=MHZ|slow
    bool shortcuts = true;                                      // false: --no-shortcuts
    // none: the board leaves reset on SIGUSR1 only
    std::optional<std::chrono::milliseconds> reset_delay = std::chrono::milliseconds(200);
    std::string capture_file; // not empty: capture mode, no board
    std::chrono::milliseconds capture_idle = std::chrono::seconds(2);
    bool help = false;
    bool version = false;
};

extern const char* const SERVER_USAGE;

// The options, or a one-line reason when the arguments (without the program name) do not make a
// run.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& args);

} // namespace boardsim

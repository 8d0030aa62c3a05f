// The simulated board as a port backend. The program links the simulator's implementation;
// builds without the simulator (the static programs for an emulated PC) link a stand-in that
// says so.
#pragma once

#include "download/sim/sim_options.h"
#include "serial/port_backend.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Where what the simulated road has to say goes. The backend prints nothing of its own: its
// lines (the run's summary, why a run stopped, a FLASH file that could not be written, how the
// programmed image's run ended) are handed to `tell`, which the tool prints. The programmed
// image's own output (its lamp rows, what it sends on its UART) goes to `console` as it comes.
struct SimConsole {
    std::FILE* console;
    std::function<void(const std::string& lines)> tell; // whole lines, each ending in a newline
};

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions& options, SimConsole console);

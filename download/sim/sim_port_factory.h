// The simulated board as a port backend. The program links the simulator's implementation;
// builds without the simulator (the static programs for an emulated PC) link a stand-in that
// says so.
#pragma once

#include "download/sim/sim_options.h"
#include "serial/port_backend.h"

#include <memory>

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions& options);

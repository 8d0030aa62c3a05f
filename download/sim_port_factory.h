// The simulated board as a port backend. The program links the simulator's implementation;
// builds without the simulator (the static programs for an emulated PC) link a stand-in that
// says so.
#pragma once

#include "download/port_provider.h"
#include "download/sim_options.h"

#include <memory>

std::unique_ptr<PortProvider> make_sim_port_provider(const SimOptions& options);

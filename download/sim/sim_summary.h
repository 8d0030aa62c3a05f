// What a simulated download tells its user afterwards: how long it took on the virtual clock and
// on the wall clock, how long each stage of the exchange took and how much of it the board's core
// was busy, and how close the block stage came to the line's limit.
#pragma once

#include "cosim/sim_session.h"

#include <string>

// The summary, several lines each ending in a newline.
std::string sim_summary(const cosim::SimSession& session, double wall_seconds);

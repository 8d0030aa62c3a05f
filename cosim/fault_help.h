// download's help on the faults --sim-fault takes, made from the table of fault kinds
// (line_faults.h), so that a new kind is offered where it is defined.
#pragma once

#include <string>

namespace cosim {

// A line for each kind download offers, the spelling at the left and what it does in a column
// beside it; kinds next to each other with the same help share their line, and the ones also
// written for the board's bytes come again together, after them.
std::string sim_fault_help();

} // namespace cosim

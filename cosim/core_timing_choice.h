// The core clock of a simulated board as a user chooses it on a command line (download's
// --sim-cpu-clock, boardsim's --cpu-clock):
//   MHZ     the core at MHZ megahertz (1 to 200, a fraction allowed, e.g. 73.728), with the
//           usual memories: the FLASH's wait states follow the clock (board/core_timing.h)
//   slow    the slowest plausible board: the lowest clock, the slowest FLASH parts and the most
//           wait states on the register area
// Without a choice the board runs at its default, 36.864 MHz.
#pragma once

#include "base/result.h"
#include "board/core_timing.h"

#include <string_view>

namespace cosim {

// The core timing, or the reason naming the text.
Result<board::CoreTiming> parse_core_timing(std::string_view text);

} // namespace cosim

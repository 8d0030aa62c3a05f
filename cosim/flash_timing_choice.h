// The FLASH timing of a simulated board as a user chooses it on a command line (download's
// --sim-timing, boardsim's --timing):
//   typical        every operation takes the datasheet's typical time (the default)
//   worst          every operation takes the datasheet's maximum
//   random         each part draws each time evenly between the two, seeded by the fault
//                  list's seed
//   random:SEED    the same with a seed of its own (decimal, or hexadecimal with 0x)
#pragma once

#include "base/result.h"
#include "board/flash_timing.h"

#include <cstdint>
#include <string_view>

namespace cosim {

// The timing model, or the reason naming the text. `fault_seed` seeds a plain "random".
Result<board::FlashTimingModel> parse_flash_timing(std::string_view text, uint64_t fault_seed);

} // namespace cosim

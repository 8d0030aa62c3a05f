// The time of one bit on the board's line at the speeds the suite runs it at.
#pragma once

#include "board/virtual_time.h"

namespace board {

inline constexpr VirtualTime BT_9600 = bit_time_at(9600);
inline constexpr VirtualTime BT_57600 = bit_time_at(57600);
inline constexpr VirtualTime BT_115200 = bit_time_at(115200);

} // namespace board

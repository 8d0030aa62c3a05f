// CMD_PACKED_WRITE: a FLASH range programmed from compressed frames (protocol/packed_frames.h).
#pragma once

#include "bootcode/flash.h"

// Readies what the writes need once per start of the stage (the CRC table).
void start_packed_writes();

// Takes the range that follows the command and, when it is sound, programs it from the frames
// that follow; back at the stage's prompt when it returns.
void packed_write(FlashBusWidth bus);

// The second stage as CMD_RUN_STAGE takes it: code and constants from the first byte (the entry,
// run at STAGE_ADDRESS), padded with zero bytes to whole blocks. Built from stage/ by the ARM
// cross compiler; download sends it byte for byte when it writes compressed frames.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t stage_code[];
extern const size_t stage_code_size;

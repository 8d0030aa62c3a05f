// The board boot program as the board's serial loader takes it: exactly 2048 bytes, code and
// constants from the first byte (the entry point, run at 0x10000000) and zero fill behind them.
// Built from bootcode/ by the ARM cross compiler; download sends it byte for byte.
#pragma once

#include "protocol/rom_loader.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t boot_code_size = BOOT_IMAGE_LENGTH;

extern const uint8_t boot_code[boot_code_size];

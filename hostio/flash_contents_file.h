// A file of FLASH contents for a simulated board's power-up (download --sim-flash-in, boardsim
// --flash-in): a regular file of at most the board's FLASH, bank 0 then bank 1; what it does not
// cover stays blank.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The contents of `name`, or the reason they cannot be used, in words for the user. `capacity`:
// the board's FLASH in bytes, a whole number of MiB.
Result<std::vector<uint8_t>> read_flash_contents(const std::string& name, size_t capacity);

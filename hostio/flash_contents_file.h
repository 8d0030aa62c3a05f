// A file of FLASH contents for a simulated board's power-up (download --sim-flash-in, boardsim
// --flash-in): a regular file of at most the board's FLASH, bank 0 then bank 1; what it does not
// cover stays blank.
#pragma once

#include "base/result.h"
#include "hostio/file_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `name` opened for its contents to be read from its start, or the reason it cannot be used, in
// words for the user. `capacity`: the board's FLASH in bytes, a whole number of MiB.
Result<FileHandle> open_flash_contents(const std::string& name, size_t capacity);

// The contents of `name`, or the reason they cannot be used, as open_flash_contents words it.
Result<std::vector<uint8_t>> read_flash_contents(const std::string& name, size_t capacity);

// The reason when reading the contents of `name` failed with `error` (an errno).
std::string flash_contents_read_error(const std::string& name, int error);

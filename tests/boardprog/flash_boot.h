// A board program built by kit_add_board_program, as a user's road takes it to the board: Sectfill
// turns its executable into the image download writes to FLASH, and the board boots it from there.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The image Sectfill makes of `exe`; empty, with the test failed, when Sectfill refuses it.
std::vector<uint8_t> sectfill_image(const std::string& exe);

// A board, its FLASH bus wired by `bus_width_pins`, that boots `image` from the start of FLASH.
std::unique_ptr<board::Board> board_booting(const std::vector<uint8_t>& image,
                                            uint32_t bus_width_pins = board::BUS_PINS_32);

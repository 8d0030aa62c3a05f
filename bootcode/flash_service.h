// The service commands of the boot program (protocol/exchange.h): the FLASH bus width, the CRC-32
// of a FLASH range, its bytes, and the erase and programming of a range.
#pragma once

#include "flash.h"

#include <stdint.h>

// Serves `command` when it is a service command, and returns whether it was one. A range whose
// guard does not match, or that lies outside the FLASH, is taken and refused: the prompt that
// follows every command is then its only answer.
bool serve_flash_command(FlashBusWidth bus, uint8_t command);

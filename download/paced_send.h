// The host's bytes to the ROM loader and the boot program, at the pace the exchange has kept
// since its first version: each byte waits for the line to be idle (LSR_TEMT), so a status poll
// lies between two bytes. The image's blocks alone may go faster (send_checked_block).
#pragma once

#include "serial/uart.h"

#include <cstdint>

void send_paced(UartPort port, uint8_t value);

// A 32-bit number as the boot program reads it: low byte first.
void send_paced_le32(UartPort port, uint32_t value);

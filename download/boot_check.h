// The host's side of the boot program's self-check (CMD_CHECK, protocol/exchange.h): the last
// step before the FLASH is touched. The boot program answers with the check value of itself as
// it sits in the board's RAM and of the image length as it took it; the host compares it with
// the value of what it sent.
#pragma once

#include "download/download_outcome.h"
#include "download/wait_watch.h"
#include "protocol/exchange.h"
#include "serial/uart.h"

#include <span>

// Sends CMD_CHECK and the length and waits, within BOOT_ANSWER_BOUND, for the check value and
// the prompt behind it. False when the answer is wrong or does not come (outcome says why).
bool check_boot_program(UartPort port, WaitWatch& watch,
                        std::span<const uint8_t, BOOT_IMAGE_LENGTH> program, uint32_t image_length,
                        DownloadOutcome& outcome);

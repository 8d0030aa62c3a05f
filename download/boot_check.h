// The host's side of the boot program's self-check (CMD_CHECK, protocol/exchange.h): the last
// step before the FLASH is touched. The boot program answers with the check value of itself as
// it sits in the board's RAM and of the image length as it took it; the host compares it with
// the value of what it sent.
#pragma once

#include "download/answer_wait.h"
#include "protocol/exchange.h"

#include <optional>
#include <span>
#include <string>

// The words every failure of the boot program's way to the board ends with.
extern const char* const BOOT_PROGRAM_DAMAGED;

// Sends CMD_CHECK and the length and waits, within BOOT_ANSWER_BOUND, for the check value and
// the prompt behind it. The reason, in one line, when the answer is wrong or does not come.
std::optional<std::string> check_boot_program(UartPort port, const Clock& clock,
                                              std::span<const uint8_t, BOOT_IMAGE_LENGTH> program,
                                              uint32_t image_length);

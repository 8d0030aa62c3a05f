// What the serial tools and boardsim do alike to a terminal device: put it in raw mode and hand
// it every byte of a write.
#pragma once

#include <cstdint>
#include <span>

// The kernel's own terminal structure (asm/termbits.h), which carries the speeds as numbers;
// <termios.h> must not be included beside it, so it is only named here.
struct termios2;

// Raw 8-bit line: no echo, no line editing, no translation, no flow control, no signals;
// 8 data bits, no parity, one stop bit, the receiver on and the modem lines ignored. A read
// returns as soon as one byte is there.
void make_raw(termios2& settings);

// Hands every byte to `fd`, waiting for room as long as it takes when the descriptor is
// non-blocking. Returns 0 or an errno; EINTR when a stop signal (stop_signals.h) ended the wait.
int write_all(int fd, std::span<const uint8_t> bytes);

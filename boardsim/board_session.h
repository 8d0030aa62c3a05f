// One simulated board served on a host line, from the press of its reset button to the end of
// the download.
//
// The board powers up with its ROM loader waiting, as after a reset: a user starts the download
// program first and then resets the board, so that the loader's "<" finds the program listening.
// Here the reset comes a set delay after the host has opened the line (time enough for it to set
// its UART up and empty its receiver), or when boardsim gets SIGUSR1. Bytes the host sends before
// that are lost, as on a board held in reset.
//
// The line between the host and the board: every byte from the host becomes a character on the
// board UART's line, sent at the host's speed, back to back behind the one before; a board UART
// at another speed receives what it samples of it (serial_line.h). Every character the board
// sends goes to the host, made into what a receiver at the host's speed samples of it.
//
// Time, paced (a pseudo-terminal): the board's virtual clock follows the wall clock, running
// ahead by at most one character time at the host's speed, so that the line's speed and the
// FLASH's busy times take the real time they take on hardware and the host's time-outs mean what
// they mean there. The host's bytes are taken from the line at most a quarter of a second of
// line time before the board receives them, so a host that writes faster than the line fills
// the operating system's buffer, not ours.
// Time, free-running (a socket): the host's end does not keep line time, so neither does the
// board: each byte goes on the line one character time after the one before has arrived, at the
// speed the board's UART runs at by then, and the board's clock runs as fast as it can be
// computed. While the board waits for the host, its clock runs about a hundred times faster than
// the wall clock.
//
// The normal boot (BootMode::Flash in the board settings): the board leaves reset running what
// its FLASH holds, and the program's UART is the line. There is no completion signal: the session
// lasts until the host closes the line, the board faults or a signal stops boardsim. A program
// that ends in an endless loop leaves the board's UART and lamps as they are. What the program
// sends may also be shown as text (uart_text.h): the program's own bytes, at whatever speed the
// host listens.
//
// Characters reach the host when the board's run that sent them ends, so up to one character
// time before their stop bit ends on the board's clock.
#pragma once

#include "board/board.h"
#include "boardsim/flash_out_file.h"
#include "boardsim/host_line.h"
#include "boardsim/signal_watch.h"
#include "cosim/lamp_display.h"
#include "cosim/line_faults.h"
#include "cosim/uart_text.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

struct SessionSettings {
    board::BoardConfig board;
    cosim::FaultPlan faults;           // board faults only: stuck bits, never-ready blocks, silence
    FlashOutFile* flash_out = nullptr; // written at the completion signal; none: not written
    // From the host's opening of the line to the end of the reset; none: SIGUSR1 alone ends it.
    std::optional<std::chrono::milliseconds> reset_delay = std::chrono::milliseconds(200);
    bool paced = true;
    std::vector<uint8_t> flash_contents;    // the FLASH at power-up, bank 0 then bank 1
    cosim::TextStream* lamps = nullptr;     // the lamp rows; none: not shown
    cosim::TextStream* uart_text = nullptr; // what the board sends, as text; none: not shown
};

enum class SessionEnd {
    Completed,  // the board signalled completion (and the FLASH file was written)
    BoardFault, // the board stopped on a fault
    NoSignal,   // the board stopped in an endless loop without the completion signal
    HostLeft,   // the host closed the line before the board finished
    LineClosed, // normal boot: the host closed the line while the board ran
    Stopped,    // a signal stopped boardsim
    Failed,     // the line or a file failed
};

struct SessionOutcome {
    SessionEnd end;
    std::string detail; // the fault, the failure, or what the board was doing
    board::VirtualTime board_time =
        0;                   // the board's clock at the completion signal, else at the end
    uint64_t host_bytes = 0; // bytes the host sent that went on the line
};

// Runs the session on a line that has its host; returns when it is over.
SessionOutcome serve_board(HostLine& line, SignalWatch& signals, const SessionSettings& settings);

} // namespace boardsim

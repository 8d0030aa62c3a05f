/*
 * Runs a programmed FLASH on a fresh board and reports how the run ended. The new board starts in
 * FLASH boot with no preloaded program and gets its banks by copy. The lamp display and the UART
 * text listen as sinks while it runs to the duration or a fault, and their counts go into the
 * result.
 */
#include "cosim/flash_run.h"

#include "cosim/uart_text.h"

#include <algorithm>
#include <memory>
#include <string>

namespace cosim {

Result<FlashRunEnd> run_flash(const board::Board& programmed, board::BoardConfig config,
                              board::VirtualTime duration, TextStream& lamps, TextStream& uart) {
    config.boot = board::BootMode::Flash;
    config.preloaded_program.clear();
    std::string error; // the board model's own reporting
    const std::unique_ptr<board::Board> board = board::Board::create(config, error);
    if (!board) {
        return Failure{error};
    }
    for (unsigned i = 0; i < FLASH_BANKS; ++i) {
        std::ranges::copy(programmed.flash_bank(i).bytes(),
                          board->flash_bank(i).raw_bytes().begin());
    }
    LampDisplay display(lamps);
    UartText text(uart);
    board->set_lamp_sink(&display);
    board->set_line_sink(&text);
    // A board that halts goes on in time: its UART still sends what it holds.
    while (board->now() < duration && board->run_until(duration) != board::RunEnd::Faulted) {
    }
    display.finish();
    std::fflush(uart.file);
    // The board outlives both sinks, which are declared after it, so it must let go of them first.
    board->set_lamp_sink(nullptr);
    board->set_line_sink(nullptr);
    FlashRunEnd end;
    end.at = board->now();
    end.fault = board->fault();
    end.halted = board->halted();
    end.lamp_changes = display.changes();
    end.uart_bytes = text.bytes();
    return end;
}

} // namespace cosim

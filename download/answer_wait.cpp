/*
 * Polls the receiver until a byte comes or the wait gives up, and turns an ended wait into a
 * recorded failure.
 */
#include "download/answer_wait.h"

std::optional<uint8_t> receive_watched(UartPort port, WaitWatch::Wait& wait) {
    while (uart_rx_ready(port) == 0) {
        if (wait.idle_poll()) {
            return std::nullopt;
        }
        // Polls skipped in one step still count towards the wait, which also limits how many may
        // be skipped.
        wait.passed_idle_polls(uart_pass_idle_polls(port, wait.polls_until_clock()));
    }
    return uart_read_reg(port, UART_RBR);
}

void record_wait_end(const WaitWatch::Wait& wait, DownloadOutcome& outcome) {
    outcome.failure = wait.end() == WaitEnd::timeout ? DownloadFailure::wait_timeout
                                                     : DownloadFailure::wait_bound;
    outcome.awaited = wait.plan().awaited;
    outcome.waited = wait.lasted();
}

#include "download/answer_wait.h"

std::optional<uint8_t> receive_before(UartPort port, const AnswerDeadline& deadline) {
    while (uart_rx_ready(port) == 0) {
        if (deadline.passed()) {
            return std::nullopt;
        }
    }
    return uart_receive_byte(port);
}

bool wait_for_byte_before(UartPort port, uint8_t wanted, const AnswerDeadline& deadline) {
    for (;;) {
        const std::optional<uint8_t> b = receive_before(port, deadline);
        if (!b) {
            return false;
        }
        if (*b == wanted) {
            return true;
        }
    }
}

/*
 * Translates raw register values into line settings and a short name for messages, keeping no
 * state between calls.
 */
#include "serial/line_control.h"

#include "serial/uart_regs.h"

LineFormat line_format_from_lcr(uint8_t lcr) {
    LineFormat format;
    // The word length field counts up from 5 data bits, so an LCR of 0x03 gives 8N1 and 0x1B gives
    // 8E1.
    format.data_bits = 5 + (lcr & LCR_WORD_LENGTH);
    format.stop_bits = (lcr & LCR_TWO_STOP_BITS) != 0 ? 2 : 1;
    if ((lcr & LCR_PARITY_ENABLE) != 0) {
        const bool even = (lcr & LCR_EVEN_PARITY) != 0;
        // Stick parity fixes the parity bit, and the even bit then selects its level: set means
        // space (0), clear means mark (1).
        if ((lcr & LCR_STICK_PARITY) != 0) {
            format.parity = even ? Parity::space : Parity::mark;
        } else {
            format.parity = even ? Parity::even : Parity::odd;
        }
    }
    return format;
}

std::string line_format_name(const LineFormat& format) {
    char parity = 'N';
    switch (format.parity) {
        case Parity::odd:
            parity = 'O';
            break;
        case Parity::even:
            parity = 'E';
            break;
        case Parity::mark:
            parity = 'M';
            break;
        case Parity::space:
            parity = 'S';
            break;
        case Parity::none:
            break;
    }
    return std::to_string(format.data_bits) + parity + std::to_string(format.stop_bits);
}

int baud_for_divisor(uint16_t divisor) {
    // Adding half the divisor rounds to nearest: for 11, 115205 / 11 gives 10473, where plain
    // division would give 10472.
    return (UART_BASE_BAUD + divisor / 2) / divisor;
}

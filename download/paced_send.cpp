/*
 * Paces single bytes and 32-bit numbers alike, the latter through the former.
 */
#include "download/paced_send.h"

void send_paced(UartPort port, uint8_t value) {
    uart_send_byte(port, value, LSR_TEMT);
}

void send_paced_le32(UartPort port, uint32_t value) {
    // 0x00012400 goes out as 00, 24, 01, 00.
    for (int shift = 0; shift < 32; shift += 8) {
        send_paced(port, static_cast<uint8_t>(value >> shift));
    }
}

/*
 * Sets the line format first, so that the value read back is what LCR holds again after the
 * divisor write.
 */
#include "serput/uart_setup.h"

void set_up_uart(UartPort port, int32_t divisor) {
    uart_write_reg(port, UART_LCR, LCR_8N1);
    const uint8_t line_control = uart_read_reg(port, UART_LCR);
    uart_set_divisor(port, static_cast<uint16_t>(divisor),
                     static_cast<uint8_t>(line_control | LCR_DLAB), line_control,
                     /*high_byte_first=*/true);
}

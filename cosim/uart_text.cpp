/*
 * Passes each byte straight to the stream and tracks unfinished lines.
 */
#include "cosim/uart_text.h"

namespace cosim {

void UartText::line_byte(const board::LineByte& byte) {
    std::fputc(byte.value, out_.file);
    out_.mid_line = byte.value != '\n';
    ++bytes_;
}

} // namespace cosim

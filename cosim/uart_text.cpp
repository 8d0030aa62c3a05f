#include "cosim/uart_text.h"

namespace boardsim {

void UartText::line_byte(const LineByte& byte) {
    std::fputc(byte.value, out_.file);
    out_.mid_line = byte.value != '\n';
    ++bytes_;
}

} // namespace boardsim

// What the board sends on its UART, written to a text stream byte for byte as it comes: the
// program's own characters, as a terminal at the program's speed would receive them, whatever
// speed the far end of the line listens at.
#pragma once

#include "board/serial_line.h"
#include "cosim/lamp_display.h"

#include <cstdint>

namespace cosim {

class UartText final : public board::LineSink {
public:
    explicit UartText(TextStream& out) : out_(out) {}

    void line_byte(const board::LineByte& byte) override;

    uint64_t bytes() const { return bytes_; }

private:
    TextStream& out_;
    uint64_t bytes_ = 0;
};

} // namespace cosim

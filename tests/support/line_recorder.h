// The far end of a simulated UART's line that keeps every character it receives, with its
// sender's bit time and the time its stop bit ended.
#pragma once

#include "board/serial_line.h"

#include <vector>

namespace board {

struct LineRecorder final : LineSink {
    std::vector<LineByte> bytes;
    void line_byte(const LineByte& byte) override { bytes.push_back(byte); }
};

} // namespace board

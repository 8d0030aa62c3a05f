#include "fake_board.h"

#include "serial/uart.h"

namespace {

constexpr uint64_t POWER_UP_DELAY = 40; // port accesses: the host has set the UART up by then
constexpr uint64_t REPLY_DELAY = 3;     // port accesses between a byte's arrival and the answer
constexpr auto BASE_BAUD = static_cast<uint32_t>(UART_BASE_BAUD);

} // namespace

FakeBoard::FakeBoard(ScriptedUart& uart, bool powered) : uart_(uart) {
    uart_.on_wire_byte = [this](const ScriptedUart::WireByte& byte) {
        if (byte.divisor == BASE_BAUD / speed()) {
            hear(byte.value);
        } else {
            hear_garbage();
        }
    };
    if (powered) {
        power_up();
    }
}

void FakeBoard::send(const std::vector<uint8_t>& bytes, Pause pause) {
    switch (pause) {
        case Pause::power_up:
            uart_.send_to_host(bytes, POWER_UP_DELAY);
            break;
        case Pause::answer:
            uart_.send_to_host(bytes, REPLY_DELAY);
            break;
        case Pause::erase:
            uart_.send_to_host(bytes, erase_ticks);
            break;
    }
}

uint32_t FakeBoard::host_speed() const {
    return uart_.divisor() == 0 ? 0 : BASE_BAUD / uart_.divisor();
}

// The line speeds the downloader offers, as the host needs them: the PC UART divisor for each
// speed of the exchange, and the code character that tells the boot program to switch to it.
#pragma once

#include "protocol/exchange.h"
#include "serial/uart.h"

#include <array>
#include <cstdint>
#include <optional>

struct BaudSetting {
    int32_t baud_rate;
    uint16_t divisor; // UART_BASE_BAUD / baud_rate
    char baud_code;
};

constexpr std::array<BaudSetting, LINE_SPEED_COUNT> make_baud_table() {
    std::array<BaudSetting, LINE_SPEED_COUNT> table{};
    for (size_t i = 0; i < LINE_SPEED_COUNT; ++i) {
        table[i] = {static_cast<int32_t>(LINE_SPEEDS[i]),
                    static_cast<uint16_t>(static_cast<uint32_t>(UART_BASE_BAUD) / LINE_SPEEDS[i]),
                    static_cast<char>(speed_code(i))};
    }
    return table;
}

inline constexpr std::array<BaudSetting, LINE_SPEED_COUNT> baud_table = make_baud_table();

// Every speed must be one the PC UART makes exactly.
static_assert([] {
    for (const uint32_t speed : LINE_SPEEDS) {
        if (static_cast<uint32_t>(UART_BASE_BAUD) % speed != 0) {
            return false;
        }
    }
    return true;
}());

inline std::optional<BaudSetting> find_baud_setting(int32_t baud_rate) {
    for (const BaudSetting& setting : baud_table) {
        if (setting.baud_rate == baud_rate) {
            return setting;
        }
    }
    return std::nullopt;
}

// The six line speeds the downloader offers, with the UART divisor and the code character that
// tells the boot program which speed to switch to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct BaudSetting {
    int32_t baud_rate;
    uint16_t divisor; // 115200 / baud_rate
    char baud_code;
};

inline constexpr std::array<BaudSetting, 6> baud_table = {{
    {9600, 12, '0'},
    {19200, 6, '1'},
    {28800, 4, '2'},
    {38400, 3, '3'},
    {57600, 2, '4'},
    {115200, 1, '5'},
}};

inline std::optional<BaudSetting> find_baud_setting(int32_t baud_rate) {
    for (const BaudSetting& setting : baud_table) {
        if (setting.baud_rate == baud_rate) {
            return setting;
        }
    }
    return std::nullopt;
}

#include "board/system_registers.h"

#include <cstdio>

namespace board {
namespace {

uint32_t lane_mask(unsigned size) {
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

std::string message(const char* format, uint32_t a, uint32_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

SystemRegisters::SystemRegisters(BoardUart& uart, uint32_t bus_pins)
    : uart_(uart), bus_pins_(bus_pins & BUS_PINS_MASK) {}

// The plain storage registers, each four bytes wide and reachable with any access size.
uint32_t* SystemRegisters::group(uint32_t address) {
    switch (address & ~3u) {
        case REG_PORT_DATA:
            return &port_data_;
        case REG_PORT_DIR:
            return &port_direction_;
        case REG_PORT4_DATA:
            return &port4_data_;
        case REG_PORT4_DIR:
            return &port4_direction_;
        default:
            return nullptr;
    }
}

BusRead SystemRegisters::read(uint32_t address, unsigned size) {
    bool side_effect = false;
    if (address % size != 0) {
        return {0, false, "unaligned register read"};
    }
    const unsigned shift = 8 * (address & 3);
    uint32_t word = 0;
    if (const uint32_t* storage = group(address)) {
        word = *storage;
    } else {
        switch (address & ~3u) {
            case REG_SYS_STATUS:
                word = (uart_.rx_empty() ? STATUS_RX_EMPTY : 0) |
                       (uart_.tx_full() ? STATUS_TX_FULL : 0) | (bus_pins_ << STATUS_BUS_SHIFT);
                break;
            case REG_SYS_CONFIG:
                word = config_;
                break;
            case REG_UART_DATA:
                side_effect = true;
                word = uart_.read_data();
                break;
            case REG_UART_LINE:
                word = line_;
                break;
            default:
                return {0, false, "read of an address where the board has no register"};
        }
    }
    return {(word >> shift) & lane_mask(size), side_effect, {}};
}

std::string SystemRegisters::write(uint32_t address, unsigned size, uint32_t value,
                                   VirtualTime now) {
    if (address % size != 0) {
        return "unaligned register write";
    }
    value &= lane_mask(size);
    if (uint32_t* storage = group(address)) {
        const unsigned shift = 8 * (address & 3);
        *storage = (*storage & ~(lane_mask(size) << shift)) | (value << shift);
        log(address, size, value, now);
        return "";
    }
    switch (address) {
        case REG_UART_DATA:
            if (!uart_.write_data(static_cast<uint8_t>(value))) {
                return message(
                    "UART data write 0x%02X while the transmit FIFO was full: the byte is lost",
                    value);
            }
            return "";
        case REG_UART_LINE:
            log(address, size, value, now);
            if (size != 4 || (value & LINE_FORMAT_MASK) != LINE_8N1) {
                return message("line configuration 0x%08X: the model knows 8N1 only (0x0007xxxx, a "
                               "word write)",
                               value);
            }
            line_ = value;
            uart_.set_bit_time(bit_time_of_line(value));
            return "";
        case REG_SYS_CONFIG:
            log(address, size, value, now);
            if (size != 4 || value != SYS_CONFIG_WORD) {
                return message("configuration word 0x%08X is not known to the model (0x%08X is)",
                               value, SYS_CONFIG_WORD);
            }
            config_ = value;
            configured_ = true;
            return "";
        case REG_SYS_STATUS:
            return "write to the read-only status register";
        default:
            return "write to an address where the board has no register";
    }
}

void SystemRegisters::log(uint32_t address, unsigned size, uint32_t value, VirtualTime now) {
    if (!writes_.empty()) {
        RegisterWrite& last = writes_.back();
        if (last.address == address && last.size == size && last.value == value) {
            last.last = now;
            ++last.count;
            return;
        }
    }
    if (writes_.size() == LOGGED_WRITES_KEPT) {
        // A program that drives its ports for a long run would grow the log without end; its
        // oldest records go, a quarter of the log at a time.
        writes_.erase(writes_.begin(), writes_.begin() + LOGGED_WRITES_KEPT / 4);
    }
    writes_.push_back(RegisterWrite{address, size, value, now, now, 1});
}

} // namespace board

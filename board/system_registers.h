// The board's system register block (boardprog/board_map.h): four byte-wide output ports and
// their direction registers, port 4, the system status word, the configuration word, and the
// UART's data and line configuration registers.
//
// Every write to the block except the UART data register is logged, identical writes in a row
// folded into one record, so a test can check the start-up writes, the stored line word and the
// pulses of the completion signal on the port pins. The log keeps the latest LOGGED_WRITES_KEPT
// records: a program running from FLASH may drive its ports for as long as the board runs. Reads
// and writes the model does not know (no register there, a read-only register, an unaligned access,
// a value it does not know for the configuration or line registers) are returned as messages for
// the owner to report. The lamps: the board's eight lamps hang on the pins of port 0, lamp k on pin
// k. A lamp is lit while its pin is an output (its direction bit set) driven high; a pin set as an
// input leaves its lamp dark. The boot program makes pin 0 an output and drives it high at
// start-up. Not modelled: what the other port pins drive, input pins, any register not named here.
#pragma once

#include "board/board_uart.h"
#include "board/bus_read.h"
#include "board/virtual_time.h"
#include "boardprog/board_map.h"
#include "protocol/rom_loader.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

constexpr size_t LOGGED_WRITES_KEPT = 4096;

constexpr unsigned LAMP_COUNT = 8; // on port 0's pins, lamp 0 on pin 0

// The FLASH bus width straps as the board is wired: the value of status bits 27-28.
constexpr uint32_t BUS_PINS_MASK = STATUS_BUS_WIDTH >> STATUS_BUS_SHIFT; // both pins
constexpr uint32_t BUS_PINS_16 = STATUS_BUS_16 >> STATUS_BUS_SHIFT;      // a 16-bit FLASH bus
constexpr uint32_t BUS_PINS_32 = 0b00; // 0b00, 0b01 and 0b11 all mean a 32-bit bus

// The line configuration as the ROM loader leaves the UART.
constexpr uint32_t LINE_9600 = LINE_8N1 | (LINE_CLOCK / LOADER_BAUD - 1);

// Bit time for the line configuration word `line`.
constexpr VirtualTime bit_time_of_line(uint32_t line) {
    return bit_time_at(LINE_CLOCK) * ((line & LINE_DIVISOR_MASK) + 1);
}

// One write to the register block, or a run of identical ones.
struct RegisterWrite {
    uint32_t address; // absolute, in the register block
    unsigned size;    // 1, 2 or 4 bytes
    uint32_t value;
    VirtualTime first; // time of the first write of the run
    VirtualTime last;  // time of the last one
    uint64_t count;    // writes in the run
};

class SystemRegisters {
public:
    // `bus_pins`: the value of status bits 27-28.
    SystemRegisters(BoardUart& uart, uint32_t bus_pins);

    // Accesses at `address` in the block at time `now`; the UART must have been advanced to
    // `now`. A fault to report is in the read's `fault` or the write's result, empty when
    // there is none.
    BusRead read(uint32_t address, unsigned size);
    std::string write(uint32_t address, unsigned size, uint32_t value, VirtualTime now);

    // The configuration word has been written.
    bool configured() const { return configured_; }
    uint32_t line() const { return line_; }
    // The lamps lit now, lamp k in bit k.
    uint8_t lamps() const { return static_cast<uint8_t>(port_data_ & port_direction_); }
    const std::vector<RegisterWrite>& writes() const { return writes_; }

private:
    uint32_t* group(uint32_t address);
    void log(uint32_t address, unsigned size, uint32_t value, VirtualTime now);

    BoardUart& uart_;
    uint32_t bus_pins_;
    uint32_t port_data_ = 0;
    uint32_t port_direction_ = 0;
    uint32_t port4_data_ = 0;
    uint32_t port4_direction_ = 0;
    uint32_t config_ = 0;
    uint32_t line_ = LINE_9600;
    bool configured_ = false;
    std::vector<RegisterWrite> writes_;
};

} // namespace board

#include "flash_service.h"

#include "bus_access.h"
#include "polled_uart.h"
#include "protocol/exchange.h"

// The CRC-32 by tables, four bytes at a time: a word of the FLASH costs four table reads where
// the bit loop takes 32 rounds, so that the sum of a megabyte costs the board a fraction of a
// second. Table k gives the CRC of a byte followed by k zero bytes. The tables sit in RAM behind
// the block buffer and are made again for each range: a fraction of a millisecond.
constexpr uint32_t BYTE_VALUES = 256;
constexpr uint32_t TABLES = 4;
[[gnu::section(".bss.crc_table")]] alignas(4) uint32_t crc_table[TABLES * BYTE_VALUES];

namespace {

void make_crc_tables() {
    for (uint32_t i = 0; i < BYTE_VALUES; ++i) {
        crc_table[i] = check_value_step(i, 0);
    }
    for (uint32_t i = BYTE_VALUES; i < TABLES * BYTE_VALUES; ++i) {
        const uint32_t shorter = crc_table[i - BYTE_VALUES];
        crc_table[i] = (shorter >> 8) ^ crc_table[shorter & 0xFF];
    }
}

// One word of the FLASH, least significant byte first; read as a word on either bus. Out of
// line: one copy for the guard, the sum and the blocks read. This and memory_crc run in ARM
// state in a file of Thumb state: every word of a sum passes through them, and in Thumb state
// the sum of a megabyte would take a quarter of a second more.
[[gnu::noinline, gnu::target("arm")]] uint32_t crc_word(uint32_t crc, uint32_t word) {
    const uint32_t c = crc ^ word;
    return crc_table[3 * BYTE_VALUES + (c & 0xFF)] ^ crc_table[2 * BYTE_VALUES + (c >> 8 & 0xFF)] ^
           crc_table[BYTE_VALUES + (c >> 16 & 0xFF)] ^ crc_table[c >> 24];
}

struct FlashRange {
    uint32_t start;
    uint32_t length;
    uint32_t crc; // of the command and the two fields, carried on by the sum
};

// Takes the range that follows `command`: false when its guard does not match or it is no whole
// blocks inside the FLASH.
bool receive_range(uint8_t command, FlashRange& range) {
    make_crc_tables();
    range.start = uart_get_le32();
    range.length = uart_get_le32();
    range.crc = crc_word(crc_word(check_value_step(CRC_START, command), range.start), range.length);
    return uart_get_le32() == ~range.crc && range.start <= FLASH_SIZE &&
           range.length <= FLASH_SIZE - range.start &&
           ((range.start | range.length) & (BLOCK_LENGTH - 1)) == 0;
}

// The parts of both banks back to reading their arrays: after an erase or a programming they
// answer their status.
void read_arrays(FlashBusWidth bus) {
    flash_command(bus, FLASH_BASE, FLASH_CMD_READ_ARRAY);
    flash_command(bus, FLASH_BASE | FLASH_BANK_SIZE, FLASH_CMD_READ_ARRAY);
}

// The CRC carried on over the words from `address` on: of the FLASH, or of a program in RAM.
// Out of line: one copy for both.
[[gnu::noinline, gnu::target("arm")]] uint32_t memory_crc(uint32_t crc, uint32_t address,
                                                          uint32_t length) {
    for (uint32_t i = 0; i < length; i += 4) {
        crc = crc_word(crc, read32(address + i));
    }
    return crc;
}

// Each block's bytes go out as they are read, and its sum is worked out while the transmitter
// is busy: the line, not the core, sets the pace.
void send_blocks(uint32_t start, uint32_t length) {
    for (uint32_t block = start; block < start + length; block += BLOCK_LENGTH) {
        uint32_t crc = crc_word(CRC_START, block);
        for (uint32_t i = 0; i < BLOCK_LENGTH; i += 4) {
            const uint32_t word = read32(FLASH_BASE + block + i);
            uart_put_le32(word);
            crc = crc_word(crc, word);
        }
        uart_put_le32(~crc);
    }
}

} // namespace

bool serve_flash_command(FlashBusWidth bus, uint8_t command) {
    if (command == CMD_LAYOUT) {
        uart_put(bus.bus16 ? LAYOUT_BUS_16 : LAYOUT_BUS_32);
        return true;
    }
    if (command != CMD_SUM && command != CMD_READ && command != CMD_ERASE && command != CMD_WRITE &&
        command != CMD_RUN_STAGE) {
        return false;
    }
    FlashRange range;
    if (!receive_range(command, range)) {
        return true;
    }
    if (command == CMD_RUN_STAGE) {
        // The range's guard kept a damaged length out; the host sends no program longer than
        // STAGE_ROOM.
        auto* const program = reinterpret_cast<uint8_t*>(STAGE_ADDRESS);
        for (uint8_t* at = program; at != program + range.length; ++at) {
            *at = uart_get();
        }
        if (uart_get_le32() == ~memory_crc(range.crc, STAGE_ADDRESS, range.length)) {
            reinterpret_cast<void (*)(uint32_t)>(STAGE_ADDRESS)(bus.bus16);
        }
    } else if (command == CMD_ERASE) {
        flash_erase(bus, range.start, range.start + range.length);
    } else if (command == CMD_WRITE) {
        // The range was taken: the host may send its blocks.
        flash_unlock(bus, range.start, range.start + range.length);
        uart_put(REPLY_ERASED);
        flash_write(bus, range.start, range.length);
    } else {
        read_arrays(bus);
        if (command == CMD_SUM) {
            uart_put_le32(~memory_crc(range.crc, FLASH_BASE + range.start, range.length));
        } else {
            send_blocks(range.start, range.length);
        }
    }
    return true;
}

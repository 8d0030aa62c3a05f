#include "flash.h"

#include "bus_access.h"
#include "polled_uart.h"
#include "protocol/exchange.h"
#include "protocol/flash_blocks.h"

// The block buffer sits right behind the 2048-byte image. Its place is set by the linker script,
// which says why and checks it.
[[gnu::section(".bss.block_buffer")]] alignas(4) uint32_t block_buffer[BLOCK_LENGTH / 4];

namespace {

constexpr uint32_t BLOCK_SIZE = sizeof(block_buffer);
constexpr uint32_t BLOCK_WORDS = BLOCK_SIZE / 4;

// The buffer is also read as halfwords for the 16-bit bus.
using Halfword = uint16_t [[gnu::may_alias]];

// Position in the FLASH as bank base and offset within the bank. Both passes walk the FLASH the
// same way: past the end of bank 0 they go on at the start of bank 1.
struct FlashCursor {
    uint32_t bank = FLASH_BASE;
    uint32_t offset = 0;

    // At `flash_offset` from the start of the FLASH.
    static FlashCursor at(uint32_t flash_offset) {
        return {FLASH_BASE | (flash_offset & FLASH_BANK_SIZE),
                flash_offset & (FLASH_BANK_SIZE - 1)};
    }

    uint32_t address() const { return bank + offset; }
    void advance(uint32_t bytes) {
        offset += bytes;
        if (offset == FLASH_BANK_SIZE) {
            offset = 0;
            bank |= FLASH_BANK_SIZE;
        }
    }
};

// Unlocks each erase block from the one that holds `start` until `end`, in their order, and
// erases it when asked to, one ready wait each. The parts power up with every block locked.
// The erase pass and the calls around it (flash_erase, flash_unlock, flash_update) are in Thumb
// state, at two thirds of their size in ARM state: room in the 2048 bytes for a few
// microseconds more in a pass whose every block the parts take a second to erase. The
// programming pass, which the line paces block by block, stays in ARM state.
[[gnu::target("thumb")]] void unlock_pass(FlashBusWidth bus, uint32_t start, uint32_t end,
                                          bool erase) {
    for (uint32_t at = erase_block_at(start, bus.bus16).start; at < end;
         at += erase_block_at(at, bus.bus16).size) {
        const uint32_t address = FLASH_BASE + at;
        const uint32_t bank = address & ~(FLASH_BANK_SIZE - 1);
        flash_command(bus, address, FLASH_CMD_LOCK_SETUP);
        flash_command(bus, address, FLASH_CMD_CONFIRM);
        flash_command(bus, bank, FLASH_CMD_READ_ARRAY);
        if (erase) {
            flash_command(bus, address, FLASH_CMD_ERASE_SETUP);
            flash_command(bus, address, FLASH_CMD_CONFIRM);
            flash_wait(bus, bank);
        }
    }
}

// Receives one block and its sum until the sum matches, asking again with "@" each time not.
// The bytes are summed as they arrive, so the check costs no time after the last byte.
void receive_block() {
    auto* const bytes = reinterpret_cast<uint8_t*>(block_buffer);
    for (;;) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i) {
            bytes[i] = uart_get();
            sum += bytes[i];
        }
        if (uart_get_le32() == sum) {
            return;
        }
        uart_put(REPLY_BAD_SUM);
    }
}

// Programs the block buffer at the given place in bus-wide units, one ready wait per unit. A
// block never straddles the two banks: 1024 divides the bank size.
void program_block(FlashBusWidth bus, FlashCursor block) {
    const uint32_t unit = 4 >> bus.bus16;
    const auto* const bytes = reinterpret_cast<const uint8_t*>(block_buffer);
    for (uint32_t i = 0; i < BLOCK_SIZE; i += unit) {
        const uint32_t address = block.address() + i;
        const uint32_t value =
            bus.bus16 ? *reinterpret_cast<const Halfword*>(bytes + i) : block_buffer[i / 4];
        flash_command(bus, address, FLASH_CMD_PROGRAM_SETUP);
        flash_store(bus, address, value);
        flash_wait(bus, block.bank);
    }
}

// Returns whether every word of the block reads back as sent; read as words on either bus.
bool block_reads_back(FlashCursor block) {
    bool same = true;
    for (uint32_t i = 0; i < BLOCK_WORDS; ++i) {
        if (read32(block.address() + 4 * i) != block_buffer[i]) {
            same = false;
        }
    }
    return same;
}

// Returns whether any block read back differently. A block that does is still answered "#":
// the host learns of it from "^" at the end.
bool programming_pass(FlashBusWidth bus, FlashCursor at, uint32_t length) {
    bool verify_failed = false;
    for (uint32_t programmed = 0; programmed < length; programmed += BLOCK_SIZE) {
        receive_block();
        program_block(bus, at);
        flash_command(bus, at.bank, FLASH_CMD_READ_ARRAY);
        if (!block_reads_back(at)) {
            verify_failed = true;
        }
        // The host sends nothing between a block's sum and its reply but a filler after each
        // reply try that heard nothing. A slow part and a fast PC let fillers arrive while the
        // block is programmed; kept, they would start the next block and shift every resend.
        uart_discard_received();
        uart_put(REPLY_BLOCK_DONE);
        at.advance(BLOCK_SIZE);
    }
    return verify_failed;
}

} // namespace

// Out of line, as every FLASH write goes through here: one copy of the bus-width choice.
[[gnu::noinline]] void flash_store(FlashBusWidth bus, uint32_t address, uint32_t value) {
    if (bus.bus16) {
        write16(address, static_cast<uint16_t>(value));
    } else {
        write32(address, value);
    }
}

void flash_command(FlashBusWidth bus, uint32_t address, uint8_t command) {
    flash_store(bus, address, command | static_cast<uint32_t>(command) << 16);
}

void flash_wait(FlashBusWidth bus, uint32_t bank) {
    // A loop for each bus, so that each round of the wait is one read and one test.
    if (bus.bus16) {
        while (!flash_ready(FlashBusWidth{1}, bank)) {
        }
    } else {
        while (!flash_ready(FlashBusWidth{0}, bank)) {
        }
    }
    flash_command(bus, bank, FLASH_CMD_CLEAR_STATUS);
}

[[gnu::target("thumb")]] void flash_erase(FlashBusWidth bus, uint32_t start, uint32_t end) {
    unlock_pass(bus, start, end, true);
    uart_put(REPLY_ERASED);
}

[[gnu::target("thumb")]] void flash_unlock(FlashBusWidth bus, uint32_t start, uint32_t end) {
    unlock_pass(bus, start, end, false);
}

void flash_write(FlashBusWidth bus, uint32_t start, uint32_t length) {
    if (programming_pass(bus, FlashCursor::at(start), length)) {
        uart_put(REPLY_VERIFY_FAILED);
    }
    uart_put(REPLY_COMPLETE);
}

[[gnu::target("thumb")]] void flash_update(FlashBusWidth bus, uint32_t length) {
    // A length past both banks (or one that is no whole number of blocks) never comes from a
    // sound host; the check before "F" refuses it, and this keeps the FLASH whole even so.
    if (length > FLASH_SIZE) {
        length = FLASH_SIZE;
    }
    flash_erase(bus, 0, length);
    flash_write(bus, 0, length);
}

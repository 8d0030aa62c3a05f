#include "packed_write.h"

#include "bootcode/bus_access.h"
#include "bootcode/polled_uart.h"
#include "codec/lzma_chunks.h"
#include "protocol/flash_blocks.h"
#include "protocol/packed_frames.h"

namespace {

// The CRC-32 a byte at a time by one table: the frames' and the decoded bytes' sums cost the
// core a few cycles a byte where the bit loop takes a hundred.
constexpr uint32_t BYTE_VALUES = 256;
[[gnu::section(".bss.stage_scratch")]] uint32_t crc_table[BYTE_VALUES];

uint32_t crc_byte(uint32_t crc, uint8_t byte) {
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The bytes received and not yet taken, in the order they came. The UART's FIFO holds sixteen
// bytes, a bit more than a millisecond of the line at 115200 bit/s: everything the stage does
// while frames arrive drains it into the ring at least that often (drain_uart).
struct Ring {
    uint8_t bytes[PACKED_RING_LENGTH];
    uint32_t first; // index of the oldest byte held
    uint32_t held;
};
[[gnu::section(".bss.stage")]] Ring ring;

uint32_t ring_index(uint32_t at) {
    return at >= PACKED_RING_LENGTH ? at - PACKED_RING_LENGTH : at;
}

// Takes what the UART received into the ring. A byte that finds the ring full was sent past the
// host's window (line noise); dropped, it leaves a frame damaged, as noise does anyway.
void drain_uart() {
    while (!(read32(REG_SYS_STATUS) & STATUS_RX_EMPTY)) {
        const auto byte = static_cast<uint8_t>(read32(REG_UART_DATA));
        if (ring.held < PACKED_RING_LENGTH) {
            ring.bytes[ring_index(ring.first + ring.held)] = byte;
            ++ring.held;
        }
    }
}

void wait_for_bytes(uint32_t count) {
    while (ring.held < count) {
        drain_uart();
    }
}

uint8_t ring_byte(uint32_t offset) {
    return ring.bytes[ring_index(ring.first + offset)];
}

void drop_bytes(uint32_t count) {
    ring.first = ring_index(ring.first + count);
    ring.held -= count;
}

uint32_t ring_le32(uint32_t offset) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(ring_byte(offset + i)) << (8 * i);
    }
    return value;
}

// How often the long loops drain the UART: a few hundred bytes of work apart.
constexpr uint32_t DRAIN_EVERY = 256;

// The chunks of the frame at the front of the ring, for the decoder.
struct RingSource {
    uint32_t at;
    uint32_t left;

    uint8_t take() {
        const uint8_t byte = ring.bytes[at];
        at = ring_index(at + 1);
        --left;
        return byte;
    }
};

// The decoder's probabilities and state, and the frame as it decodes.
[[gnu::section(".bss.stage")]] codec::LzmaState lzma;
[[gnu::section(".bss.stage")]] alignas(4) uint32_t frame[FRAME_LENGTH / 4];

// What the frames reach back into: the FLASH in front of the frame, read as its array.
struct FlashHistory {
    uint8_t byte_at(uint32_t position) const { return read8(FLASH_BASE + position); }
};

// How long the line must stay silent before a damaged frame is answered: longer than any pause
// a sending host makes within its window, counted in rounds of the status poll (some 30 ms).
constexpr uint32_t QUIET_POLLS = 80000;

void wait_for_quiet_line() {
    for (uint32_t silent = 0; silent < QUIET_POLLS;) {
        if (read32(REG_SYS_STATUS) & STATUS_RX_EMPTY) {
            ++silent;
        } else {
            read32(REG_UART_DATA);
            silent = 0;
        }
    }
    ring.first = 0;
    ring.held = 0;
}

void read_arrays(FlashBusWidth bus) {
    flash_command(bus, FLASH_BASE, FLASH_CMD_READ_ARRAY);
    flash_command(bus, FLASH_BASE | FLASH_BANK_SIZE, FLASH_CMD_READ_ARRAY);
}

// Rounds of the ready wait between two STAGE_BUSY during an erase: some 50 ms.
constexpr uint32_t BUSY_POLLS = 100000;

// Waits for the bank's parts, draining the UART meanwhile, then clears their status. `busy`:
// STAGE_BUSY goes out every BUSY_POLLS rounds.
void wait_ready_draining(FlashBusWidth bus, uint32_t bank, bool busy = false) {
    for (uint32_t rounds = BUSY_POLLS; !flash_ready(bus, bank);) {
        drain_uart();
        if (--rounds == 0) {
            rounds = BUSY_POLLS;
            if (busy) {
                uart_put(STAGE_BUSY);
            }
        }
    }
    flash_command(bus, bank, FLASH_CMD_CLEAR_STATUS);
}

bool blank(uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 4) {
        if (i % DRAIN_EVERY == 0) {
            drain_uart();
        }
        if (read32(address + i) != 0xFFFFFFFF) {
            return false;
        }
    }
    return true;
}

// Unlocks each erase block the range touches (the parts power up with every block locked) and
// erases the ones that are not blank. The frames that arrive meanwhile wait in the ring: the
// line carries them during an erase of a second.
void prepare_range(FlashBusWidth bus, uint32_t start, uint32_t end) {
    for (uint32_t at = erase_block_at(start, bus.bus16).start; at < end;) {
        const EraseBlock block = erase_block_at(at, bus.bus16);
        const uint32_t address = FLASH_BASE + block.start;
        const uint32_t bank = address & ~(FLASH_BANK_SIZE - 1);
        flash_command(bus, address, FLASH_CMD_LOCK_SETUP);
        flash_command(bus, address, FLASH_CMD_CONFIRM);
        flash_command(bus, bank, FLASH_CMD_READ_ARRAY);
        if (!blank(address, block.size)) {
            flash_command(bus, address, FLASH_CMD_ERASE_SETUP);
            flash_command(bus, address, FLASH_CMD_CONFIRM);
            wait_ready_draining(bus, bank, true);
            flash_command(bus, bank, FLASH_CMD_READ_ARRAY);
        }
        at = block.start + block.size;
    }
}

// Programs the decoded frame at `offset` in bus-wide units, draining the UART while each unit
// programs, and reads it back as words; true when it reads back as decoded.
bool program_frame(FlashBusWidth bus, uint32_t offset, uint32_t length) {
    const uint32_t unit = 4 >> bus.bus16;
    const auto* const bytes = reinterpret_cast<const uint8_t*>(frame);
    for (uint32_t i = 0; i < length; i += unit) {
        const uint32_t address = FLASH_BASE + offset + i;
        const uint32_t bank = address & ~(FLASH_BANK_SIZE - 1);
        const uint32_t value =
            bus.bus16 ? static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8) : frame[i / 4];
        flash_command(bus, address, FLASH_CMD_PROGRAM_SETUP);
        flash_store(bus, address, value);
        wait_ready_draining(bus, bank);
    }
    read_arrays(bus);
    bool same = true;
    for (uint32_t i = 0; i < length; i += 4) {
        if (i % DRAIN_EVERY == 0) {
            drain_uart();
        }
        if (read32(FLASH_BASE + offset + i) != frame[i / 4]) {
            same = false;
        }
    }
    return same;
}

void answer(uint8_t reply, uint8_t sequence) {
    uart_put(reply);
    uart_put(sequence);
}

// How long the line must stay silent after a stray byte between frames for the stage to take it
// as a filler from a host that waits for an answer: some 3 ms.
constexpr uint32_t FILLER_QUIET_POLLS = 8000;

bool ring_stays_empty() {
    for (uint32_t round = 0; round < FILLER_QUIET_POLLS; ++round) {
        drain_uart();
        if (ring.held != 0) {
            return false;
        }
    }
    return true;
}

// Skips what comes before the next frame's mark. A host that sends fillers between frames waits
// for an answer that was lost on the line: it hears again which frame the stage waits for.
void skip_to_frame(uint8_t awaited) {
    for (wait_for_bytes(1); ring_byte(0) != FRAME_MARK; wait_for_bytes(1)) {
        drop_bytes(1);
        if (ring.held == 0 && ring_stays_empty()) {
            answer(REPLY_BAD_SUM, awaited);
        }
    }
}

uint32_t size_field(uint32_t offset) {
    return static_cast<uint32_t>(ring_byte(offset) | ring_byte(offset + 1) << 8);
}

// Takes the frame at the front of the ring once it is whole and decodes it into `frame`: false
// when it is damaged, not the one awaited, or does not decode, and then nothing is taken.
bool decode_next_frame(uint8_t awaited, uint32_t offset, uint32_t length) {
    skip_to_frame(awaited);
    wait_for_bytes(FRAME_HEADER_BYTES);
    const uint32_t size = size_field(2);
    if ((size ^ size_field(2 + FRAME_SIZE_BYTES)) != 0xFFFF || size > FRAME_CHUNKS_MAX) {
        return false;
    }
    const uint32_t whole = FRAME_HEADER_BYTES + size + FRAME_TRAILER_BYTES;
    wait_for_bytes(whole);
    uint32_t sum =
        crc_byte(crc_byte(crc_byte(CRC_START, ring_byte(1)), ring_byte(2)), ring_byte(3));
    for (uint32_t i = 0; i < size; ++i) {
        if (i % DRAIN_EVERY == 0) {
            drain_uart();
        }
        sum = crc_byte(sum, ring_byte(FRAME_HEADER_BYTES + i));
    }
    const uint32_t trailer = FRAME_HEADER_BYTES + size;
    if (~sum != ring_le32(trailer) || ring_byte(1) != awaited) {
        return false;
    }
    const uint32_t decoded = ring_le32(trailer + CHECK_VALUE_BYTES);
    RingSource source{ring_index(ring.first + FRAME_HEADER_BYTES), size};
    auto* const bytes = reinterpret_cast<uint8_t*>(frame);
    if (!codec::decode_frame(lzma, source, bytes, length, offset, FlashHistory{}, drain_uart)) {
        return false;
    }
    uint32_t crc = CRC_START;
    for (uint32_t i = 0; i < length; ++i) {
        if (i % DRAIN_EVERY == 0) {
            drain_uart();
        }
        crc = crc_byte(crc, bytes[i]);
    }
    if (~crc != decoded) {
        return false;
    }
    drop_bytes(whole);
    return true;
}

} // namespace

void start_packed_writes() {
    for (uint32_t i = 0; i < BYTE_VALUES; ++i) {
        crc_table[i] = check_value_step(i, 0);
    }
}

void packed_write(FlashBusWidth bus) {
    uint32_t guard_crc = crc_byte(CRC_START, CMD_PACKED_WRITE);
    const uint32_t start = uart_get_le32();
    const uint32_t length = uart_get_le32();
    for (uint32_t shift = 0; shift < 64; shift += 8) {
        guard_crc = crc_byte(guard_crc,
                             static_cast<uint8_t>((shift < 32 ? start : length) >> (shift % 32)));
    }
    if (uart_get_le32() != ~guard_crc || start > FLASH_SIZE || length > FLASH_SIZE - start ||
        ((start | length) & (BLOCK_LENGTH - 1)) != 0) {
        return;
    }
    ring.first = 0;
    ring.held = 0;
    uart_put(REPLY_ERASED);
    prepare_range(bus, start, start + length);
    read_arrays(bus);
    codec::start_range(lzma, 0);
    bool verify_failed = false;
    uint8_t awaited = 0;
    for (uint32_t offset = start; offset < start + length;) {
        const uint32_t rest = start + length - offset;
        const uint32_t frame_length = rest < FRAME_LENGTH ? rest : FRAME_LENGTH;
        if (!decode_next_frame(awaited, offset, frame_length)) {
            wait_for_quiet_line();
            answer(REPLY_BAD_SUM, awaited);
            continue;
        }
        answer(REPLY_BLOCK_DONE, awaited);
        if (!program_frame(bus, offset, frame_length)) {
            verify_failed = true;
        }
        offset += frame_length;
        ++awaited;
    }
    if (verify_failed) {
        uart_put(REPLY_VERIFY_FAILED);
    }
    uart_put(REPLY_COMPLETE);
}

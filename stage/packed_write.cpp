#include "packed_write.h"

#include "bootcode/bus_access.h"
#include "bootcode/polled_uart.h"
#include "codec/lzma_chunks.h"
#include "protocol/packed_frames.h"

namespace {

// The CRC-32 a byte at a time by one table: the frames' and the decoded bytes' sums cost the
// core a few cycles a byte where the bit loop takes a hundred.
constexpr uint32_t BYTE_VALUES = 256;
[[gnu::section(".bss.stage_scratch")]] uint32_t crc_table[BYTE_VALUES];

uint32_t crc_byte(uint32_t crc, uint8_t byte) {
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

uint32_t crc_of(uint32_t crc, const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        crc = crc_byte(crc, bytes[i]);
    }
    return crc;
}

uint32_t get_crc_le32(uint32_t& crc) {
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint8_t byte = uart_get();
        crc = crc_byte(crc, byte);
        value |= static_cast<uint32_t>(byte) << shift;
    }
    return value;
}

// The decoder's probabilities and state, the frame as it came and as it decodes.
[[gnu::section(".bss.stage")]] codec::LzmaState lzma;
[[gnu::section(".bss.stage")]] alignas(4) uint8_t chunks[FRAME_CHUNKS_MAX];
[[gnu::section(".bss.stage")]] alignas(4) uint32_t frame[FRAME_LENGTH / 4];

// What the frames reach back into: the FLASH in front of the frame, read as its array.
struct FlashHistory {
    uint8_t byte_at(uint32_t position) const { return read8(FLASH_BASE + position); }
};

// How long the line must stay silent before a damaged frame is answered: some twenty
// characters at the slowest speed, counted in rounds of the status poll.
constexpr uint32_t QUIET_POLLS = 40000;

void wait_for_quiet_line() {
    for (uint32_t silent = 0; silent < QUIET_POLLS;) {
        if (read32(REG_SYS_STATUS) & STATUS_RX_EMPTY) {
            ++silent;
        } else {
            read32(REG_UART_DATA);
            silent = 0;
        }
    }
}

void read_arrays(FlashBusWidth bus) {
    flash_command(bus, FLASH_BASE, FLASH_CMD_READ_ARRAY);
    flash_command(bus, FLASH_BASE | FLASH_BANK_SIZE, FLASH_CMD_READ_ARRAY);
}

// Programs the decoded frame at `offset` in bus-wide units and reads it back as words; true
// when it reads back as decoded.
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
        flash_wait(bus, bank);
    }
    read_arrays(bus);
    bool same = true;
    for (uint32_t i = 0; i < length; i += 4) {
        if (read32(FLASH_BASE + offset + i) != frame[i / 4]) {
            same = false;
        }
    }
    return same;
}

enum class FrameEnd { programmed, again, damaged };

// Receives one frame and, when it is the one awaited and sound, decodes and programs it.
FrameEnd take_frame(FlashBusWidth bus, uint8_t awaited, uint32_t offset, uint32_t length,
                    bool& verify_failed) {
    const uint8_t sequence = uart_get();
    uint32_t sent = CRC_START;
    sent = crc_byte(sent, sequence);
    const uint8_t low = uart_get();
    const uint8_t high = uart_get();
    sent = crc_byte(crc_byte(sent, low), high);
    const uint32_t size = static_cast<uint32_t>(low | high << 8);
    if (size > FRAME_CHUNKS_MAX) {
        return FrameEnd::damaged;
    }
    for (uint32_t i = 0; i < size; ++i) {
        chunks[i] = uart_get();
        sent = crc_byte(sent, chunks[i]);
    }
    uint32_t ignored = 0;
    const bool sound = get_crc_le32(ignored) == ~sent;
    const uint32_t decoded_crc = get_crc_le32(ignored);
    if (!sound) {
        return FrameEnd::damaged;
    }
    if (sequence == static_cast<uint8_t>(awaited - 1)) {
        return FrameEnd::again; // its answer was lost: it is programmed already
    }
    auto* const bytes = reinterpret_cast<uint8_t*>(frame);
    if (sequence != awaited ||
        !codec::decode_frame(lzma, chunks, size, bytes, length, offset, FlashHistory{}) ||
        ~crc_of(CRC_START, bytes, length) != decoded_crc) {
        return FrameEnd::damaged;
    }
    if (!program_frame(bus, offset, length)) {
        verify_failed = true;
    }
    return FrameEnd::programmed;
}

} // namespace

void start_packed_writes() {
    for (uint32_t i = 0; i < BYTE_VALUES; ++i) {
        crc_table[i] = check_value_step(i, 0);
    }
}

void packed_write(FlashBusWidth bus) {
    uint32_t guard_crc = crc_byte(CRC_START, CMD_PACKED_WRITE);
    const uint32_t start = get_crc_le32(guard_crc);
    const uint32_t length = get_crc_le32(guard_crc);
    const uint32_t guard = uart_get_le32();
    if (guard != ~guard_crc || start > FLASH_SIZE || length > FLASH_SIZE - start ||
        ((start | length) & (BLOCK_LENGTH - 1)) != 0) {
        return;
    }
    flash_unlock(bus, start, start + length);
    read_arrays(bus);
    uart_put(REPLY_ERASED);
    codec::start_range(lzma, 0);
    bool verify_failed = false;
    uint8_t awaited = 0;
    for (uint32_t offset = start; offset < start + length;) {
        const uint32_t rest = start + length - offset;
        const uint32_t frame_length = rest < FRAME_LENGTH ? rest : FRAME_LENGTH;
        const FrameEnd end = take_frame(bus, awaited, offset, frame_length, verify_failed);
        if (end == FrameEnd::damaged) {
            wait_for_quiet_line();
            uart_put(REPLY_BAD_SUM);
            continue;
        }
        // Fillers the host sent while the frame was programmed are no frame's start.
        uart_discard_received();
        uart_put(REPLY_BLOCK_DONE);
        if (end == FrameEnd::programmed) {
            offset += frame_length;
            ++awaited;
        }
    }
    if (verify_failed) {
        uart_put(REPLY_VERIFY_FAILED);
    }
    uart_put(REPLY_COMPLETE);
}

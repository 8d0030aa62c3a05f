#include "board/flash_part.h"

#include <cstdio>

namespace boardsim {
namespace {

std::string hex_message(const char* format, unsigned value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

FlashPart::FlashPart(HalfwordLane lane, uint32_t word_count, const FlashTimingModel& timing)
    : lane_(lane), word_count_(word_count), timer_(timing) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < PARAMETER_BLOCKS; ++i, word += PARAMETER_BLOCK_WORDS) {
        blocks_.push_back(Block{word, PARAMETER_BLOCK_WORDS});
    }
    for (; word < word_count_; word += MAIN_BLOCK_WORDS) {
        blocks_.push_back(Block{word, MAIN_BLOCK_WORDS});
    }
}

uint32_t FlashPart::block_of(uint32_t word) const {
    const uint32_t parameter_words = PARAMETER_BLOCKS * PARAMETER_BLOCK_WORDS;
    if (word < parameter_words) {
        return word / PARAMETER_BLOCK_WORDS;
    }
    return PARAMETER_BLOCKS + (word - parameter_words) / MAIN_BLOCK_WORDS;
}

uint16_t FlashPart::status(VirtualTime now) const {
    return static_cast<uint16_t>((busy(now) ? 0 : SR_READY) | errors_);
}

uint16_t FlashPart::read(uint32_t word, VirtualTime now) const {
    if (busy(now) || mode_ == Mode::ReadStatus || setup_ != Setup::None) {
        return status(now);
    }
    return lane_.get(word);
}

std::string FlashPart::write(uint32_t word, uint16_t value, VirtualTime now) {
    // Commands travel on the low byte; the parts ignore the high byte of a command cycle.
    const auto command = static_cast<uint8_t>(value);
    if (busy(now)) {
        if (setup_ == Setup::None && command == CMD_READ_STATUS) {
            mode_ = Mode::ReadStatus;
            return "";
        }
        return hex_message("write of 0x%04X while busy (a busy part takes only read status)",
                           value);
    }
    if (setup_ != Setup::None) {
        const Setup setup = setup_;
        setup_ = Setup::None;
        return finish_setup(setup, word, value, now);
    }
    return take_command(command);
}

std::string FlashPart::take_command(uint8_t command) {
    switch (command) {
        case CMD_READ_ARRAY:
            mode_ = Mode::ReadArray;
            return "";
        case CMD_READ_STATUS:
            mode_ = Mode::ReadStatus;
            return "";
        case CMD_CLEAR_STATUS:
            errors_ = 0;
            return "";
        case CMD_ERASE_SETUP:
            setup_ = Setup::Erase;
            return "";
        case CMD_PROGRAM_SETUP:
        case CMD_PROGRAM_SETUP_ALT:
            setup_ = Setup::Program;
            return "";
        case CMD_LOCK_SETUP:
            setup_ = Setup::Lock;
            return "";
        case CMD_READ_IDENTIFIER:
        case CMD_QUERY:
            return hex_message("command 0x%02X (identifier and query reads) is not modelled",
                               command);
        case CMD_SUSPEND:
            return hex_message("command 0x%02X (suspend) is not modelled", command);
        case CMD_CONFIRM:
            return hex_message("confirm 0x%02X without an erase or lock setup before it", command);
        default:
            return hex_message("unknown command 0x%02X", command);
    }
}

std::string FlashPart::finish_setup(Setup setup, uint32_t word, uint16_t value, VirtualTime now) {
    const auto command = static_cast<uint8_t>(value);
    mode_ = Mode::ReadStatus;
    switch (setup) {
        case Setup::Program:
            program(word, value, now);
            return "";
        case Setup::Erase:
            if (command == CMD_CONFIRM) {
                erase(block_of(word), now);
                return "";
            }
            errors_ |= SR_ERASE_ERROR | SR_PROGRAM_ERROR;
            return hex_message("erase setup followed by 0x%02X instead of the confirm 0xD0",
                               command);
        case Setup::Lock:
            if (command == CMD_LOCK || command == CMD_CONFIRM) {
                Block& block = blocks_[block_of(word)];
                block.locked = command == CMD_LOCK;
                if (!block.locked) {
                    // Clearing a lock bit is no erase or program: a block that never finishes
                    // those still unlocks.
                    ready_at_ = now + timer_.draw(&FlashTiming::block_unlock);
                }
                return "";
            }
            if (command == CMD_LOCK_DOWN) {
                return "lock-down (0x60, 0x2F) is not modelled";
            }
            errors_ |= SR_ERASE_ERROR | SR_PROGRAM_ERROR;
            return hex_message("lock setup followed by 0x%02X instead of 0x01 or 0xD0", command);
        case Setup::None:
            break;
    }
    return "";
}

void FlashPart::start_operation(const Block& block, VirtualTime duration, VirtualTime now) {
    ready_at_ = block.never_ready ? NEVER : now + duration;
}

void FlashPart::erase(uint32_t index, VirtualTime now) {
    Block& block = blocks_[index];
    if (block.locked) {
        errors_ |= SR_ERASE_ERROR | SR_LOCKED;
        return;
    }
    bool all_ones = true;
    for (uint32_t w = block.first_word; w < block.first_word + block.words; ++w) {
        lane_.set(w, 0xFFFF);
    }
    for (const StuckBit& s : stuck_) {
        if (s.word >= block.first_word && s.word < block.first_word + block.words) {
            lane_.set(s.word, with_stuck_bits(s.word, 0xFFFF));
            all_ones = all_ones && s.level;
        }
    }
    if (!all_ones) {
        errors_ |= SR_ERASE_ERROR;
    }
    ++block.erases;
    const bool parameter = index < PARAMETER_BLOCKS;
    start_operation(block,
                    timer_.draw(parameter ? &FlashTiming::parameter_block_erase
                                          : &FlashTiming::main_block_erase),
                    now);
}

void FlashPart::program(uint32_t word, uint16_t value, VirtualTime now) {
    Block& block = blocks_[block_of(word)];
    if (block.locked) {
        errors_ |= SR_PROGRAM_ERROR | SR_LOCKED;
        return;
    }
    const auto wanted = static_cast<uint16_t>(lane_.get(word) & value);
    const uint16_t stored = with_stuck_bits(word, wanted);
    lane_.set(word, stored);
    if (stored != wanted) {
        errors_ |= SR_PROGRAM_ERROR;
    }
    ++block.programs;
    start_operation(block, timer_.draw(&FlashTiming::word_program), now);
}

uint16_t FlashPart::with_stuck_bits(uint32_t word, uint16_t value) const {
    for (const StuckBit& s : stuck_) {
        if (s.word == word) {
            value = static_cast<uint16_t>(s.level ? (value | s.mask) : (value & ~s.mask));
        }
    }
    return value;
}

void FlashPart::stick_bit(uint32_t word, unsigned bit, bool level) {
    stuck_.push_back(StuckBit{word, static_cast<uint16_t>(1u << bit), level});
    lane_.set(word, with_stuck_bits(word, lane_.get(word)));
}

void FlashPart::make_never_ready(uint32_t block) {
    blocks_[block].never_ready = true;
}

} // namespace boardsim

/*
 * Runs one part as a state machine stepped by bus writes. An idle part takes a write as a command;
 * a setup command is remembered in setup_, and the following write completes it in finish_setup,
 * which starts the erase, program or lock change. The contents change at the moment an operation
 * starts, while ready_at_ makes reads return status until its time has passed. Errors found on the
 * way collect in errors_ and stay until clear status.
 */
#include "board/flash_part.h"

#include <cstdio>
#include <utility>

namespace board {
namespace {

// Formats may use fewer than three values: printf ignores surplus arguments.
std::string hex_message(const char* format, unsigned value, unsigned second = 0,
                        unsigned third = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, value, second, third);
    return text;
}

} // namespace

FlashPart::FlashPart(const FlashPartType& type, HalfwordLane lane, const FlashTimingModel& timing)
    : type_(&type), lane_(lane), timer_(timing, type.typical, type.maximum) {
    const FlashGeometry& g = type.geometry;
    uint32_t word = 0;
    for (uint32_t i = 0; i < g.parameter_blocks; ++i, word += g.parameter_block_words) {
        blocks_.push_back(Block{word, g.parameter_block_words});
    }
    // Continues at the word where the parameter blocks ended, so the list is gapless and in
    // address order, which block_of relies on. The remaining words must be a whole number of main
    // blocks, or the last block would reach past the part.
    for (; word < g.words; word += g.main_block_words) {
        blocks_.push_back(Block{word, g.main_block_words});
    }
}

// In a layout of 8 parameter blocks of 0x1000 words and main blocks of 0x8000, word 0x7FFF is in
// block 7, word 0x9000 in block 8 and word 0x10000 in block 9.
uint32_t FlashPart::block_of(uint32_t word) const {
    const FlashGeometry& g = type_->geometry;
    const uint32_t parameter_words = g.parameter_blocks * g.parameter_block_words;
    if (word < parameter_words) {
        return word / g.parameter_block_words;
    }
    return g.parameter_blocks + (word - parameter_words) / g.main_block_words;
}

uint16_t FlashPart::status(VirtualTime now) const {
    // Only the ready bit follows the time. Error bits are set when an operation starts, so they
    // already show while it is busy.
    return static_cast<uint16_t>((busy(now) ? 0 : type_->status.ready) | errors_);
}

uint16_t FlashPart::read(uint32_t word, VirtualTime now) const {
    // A pending setup also makes reads return status, although mode_ may still say read array.
    if (busy(now) || mode_ == Mode::ReadStatus || setup_ != Setup::None) {
        return status(now);
    }
    return lane_.get(word);
}

std::string FlashPart::write(uint32_t word, uint16_t value, VirtualTime now) {
    // Commands travel on the low byte; the parts ignore the high byte of a command cycle.
    const auto command = static_cast<uint8_t>(value);
    if (busy(now)) {
        if (setup_ == Setup::None && decode(command) == Command::ReadStatus) {
            mode_ = Mode::ReadStatus;
            return "";
        }
        // A refused write changes nothing, and the operation in progress runs on.
        return hex_message("write of 0x%04X while busy (a busy part takes only read status)",
                           value);
    }
    if (setup_ != Setup::None) {
        const Setup setup = setup_;
        // Cleared before the second cycle is looked at, so a wrong second byte ends the sequence
        // and the next write is a command again.
        setup_ = Setup::None;
        return finish_setup(setup, word, value, now);
    }
    return take_command(command);
}

// Tells what a byte means without regard to the pending setup; the callers decide whether it fits
// there. Confirm, for one, completes an erase but unlocks after a lock setup. If two rows shared a
// code, the earlier would win.
FlashPart::Command FlashPart::decode(uint8_t code) const {
    const FlashCommandSet& c = type_->commands;
    const std::pair<uint8_t, Command> codes[] = {
        {c.read_array, Command::ReadArray},
        {c.read_status, Command::ReadStatus},
        {c.clear_status, Command::ClearStatus},
        {c.erase_setup, Command::EraseSetup},
        {c.program_setup, Command::ProgramSetup},
        {c.program_setup_alt, Command::ProgramSetup},
        {c.lock_setup, Command::LockSetup},
        {c.confirm, Command::Confirm},
        {c.lock, Command::Lock},
        {c.lock_down, Command::LockDown},
        {c.read_identifier, Command::IdentifierRead},
        {c.query, Command::IdentifierRead},
        {c.suspend, Command::Suspend},
    };
    for (const auto& [byte, command] : codes) {
        if (byte == code) {
            return command;
        }
    }
    return Command::Unknown;
}

// Handles first cycles, none of which starts an operation, so no time is needed. Commands that
// return a message leave the mode, the pending setup and the error bits untouched.
std::string FlashPart::take_command(uint8_t command) {
    switch (decode(command)) {
        case Command::ReadArray:
            mode_ = Mode::ReadArray;
            return "";
        case Command::ReadStatus:
            mode_ = Mode::ReadStatus;
            return "";
        case Command::ClearStatus:
            errors_ = 0;
            return "";
        case Command::EraseSetup:
            setup_ = Setup::Erase;
            return "";
        case Command::ProgramSetup:
            setup_ = Setup::Program;
            return "";
        case Command::LockSetup:
            setup_ = Setup::Lock;
            return "";
        case Command::IdentifierRead:
            return hex_message("command 0x%02X (identifier and query reads) is not modelled",
                               command);
        case Command::Suspend:
            return hex_message("command 0x%02X (suspend) is not modelled", command);
        case Command::Confirm:
            return hex_message("confirm 0x%02X without an erase or lock setup before it", command);
        case Command::Lock: // second cycles only
        case Command::LockDown:
        case Command::Unknown:
            break;
    }
    return hex_message("unknown command 0x%02X", command);
}

std::string FlashPart::finish_setup(Setup setup, uint32_t word, uint16_t value, VirtualTime now) {
    const FlashCommandSet& c = type_->commands;
    const FlashStatusBits& sr = type_->status;
    const auto command = static_cast<uint8_t>(value);
    const Command second = decode(command);
    // Set ahead of the outcome, so the part reads status after a refused or malformed sequence
    // too.
    mode_ = Mode::ReadStatus;
    switch (setup) {
        case Setup::Program:
            // The whole 16-bit value is data here, even if its low byte matches a command. A
            // program or erase that fails is no bus fault: the result stays empty and the failure
            // shows in the status register alone.
            program(word, value, now);
            return "";
        case Setup::Erase:
            if (second == Command::Confirm) {
                // The block is chosen by the address of the confirm; the address of the setup
                // cycle is not kept.
                erase(block_of(word), now);
                return "";
            }
            // Both error bits together mark a bad command sequence.
            errors_ |= sr.erase_error | sr.program_error;
            return hex_message("erase setup followed by 0x%02X instead of the confirm 0x%02X",
                               command, c.confirm);
        case Setup::Lock:
            if (second == Command::Lock || second == Command::Confirm) {
                Block& block = blocks_[block_of(word)];
                // Locking takes effect at once. Unlocking may keep the part busy, and a drawn time
                // of 0 leaves it ready, since busy needs now to be below ready_at_.
                block.locked = second == Command::Lock;
                if (!block.locked) {
                    // Clearing a lock bit is no erase or program: a block that never finishes
                    // those still unlocks.
                    ready_at_ = now + timer_.draw(&FlashTiming::block_unlock);
                }
                return "";
            }
            if (second == Command::LockDown) {
                return hex_message("lock-down (0x%02X, 0x%02X) is not modelled", c.lock_setup,
                                   c.lock_down);
            }
            errors_ |= sr.erase_error | sr.program_error;
            return hex_message("lock setup followed by 0x%02X instead of 0x%02X or 0x%02X", command,
                               c.lock, c.confirm);
        case Setup::None:
            break;
    }
    return "";
}

void FlashPart::start_operation(const Block& block, VirtualTime duration, VirtualTime now) {
    // The flag is read when an operation starts, so setting it later does not prolong one already
    // running.
    ready_at_ = block.never_ready ? NEVER : now + duration;
}

void FlashPart::erase(uint32_t index, VirtualTime now) {
    Block& block = blocks_[index];
    const FlashStatusBits& sr = type_->status;
    // A locked block is turned away before its data, its counters or ready_at_ are touched, so the
    // part is ready again at once.
    if (block.locked) {
        errors_ |= sr.erase_error | sr.locked;
        return;
    }
    bool all_ones = true;
    for (uint32_t w = block.first_word; w < block.first_word + block.words; ++w) {
        lane_.set(w, 0xFFFF);
    }
    for (const StuckBit& s : stuck_) {
        if (s.word >= block.first_word && s.word < block.first_word + block.words) {
            // Applies all stuck bits of the word, so several in one word give the same result in
            // whatever order they are visited.
            lane_.set(s.word, with_stuck_bits(s.word, 0xFFFF));
            // A bit stuck at 1 agrees with an erased word; only one stuck at 0 makes the erase
            // fail.
            all_ones = all_ones && s.level;
        }
    }
    if (!all_ones) {
        errors_ |= sr.erase_error;
    }
    ++block.erases;
    // Parameter blocks come first in blocks_, so the index alone tells which erase time applies.
    const bool parameter = index < type_->geometry.parameter_blocks;
    start_operation(block,
                    timer_.draw(parameter ? &FlashTiming::parameter_block_erase
                                          : &FlashTiming::main_block_erase),
                    now);
}

void FlashPart::program(uint32_t word, uint16_t value, VirtualTime now) {
    Block& block = blocks_[block_of(word)];
    const FlashStatusBits& sr = type_->status;
    if (block.locked) {
        errors_ |= sr.program_error | sr.locked;
        return;
    }
    // Programming 0xFF00 over 0xF0F0 leaves 0xF000. Asking for a 1 where the old word has a 0 is
    // no error, because the check below compares with this result and not with the value written.
    const auto wanted = static_cast<uint16_t>(lane_.get(word) & value);
    const uint16_t stored = with_stuck_bits(word, wanted);
    lane_.set(word, stored);
    if (stored != wanted) {
        errors_ |= sr.program_error;
    }
    ++block.programs;
    start_operation(block, timer_.draw(&FlashTiming::word_program), now);
}

uint16_t FlashPart::with_stuck_bits(uint32_t word, uint16_t value) const {
    // Entries apply in the order they were added, so for a bit stuck twice the later level holds.
    for (const StuckBit& s : stuck_) {
        if (s.word == word) {
            value = static_cast<uint16_t>(s.level ? (value | s.mask) : (value & ~s.mask));
        }
    }
    return value;
}

void FlashPart::stick_bit(uint32_t word, unsigned bit, bool level) {
    stuck_.push_back(StuckBit{word, static_cast<uint16_t>(1u << bit), level});
    // Forces the bit into the present contents too, so reads show it before any erase or program.
    lane_.set(word, with_stuck_bits(word, lane_.get(word)));
}

void FlashPart::make_never_ready(uint32_t block) {
    // Takes hold at the block's next erase or program, and nothing here clears it.
    blocks_[block].never_ready = true;
}

} // namespace board

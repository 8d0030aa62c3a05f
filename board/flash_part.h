// One 16-bit FLASH part of the board, following the Intel/Sharp command set, in the bottom
// boot-block layout: eight parameter blocks of 4,096 words, then main blocks of 32,768 words.
//
// Modelled:
// - read array (0xFF), read status (0x70), clear status (0x50: clears SR5, SR4, SR1);
// - block erase (0x20, then 0xD0 at an address in the block) and word program (0x40 or 0x10,
//   then the data at its address); programming can only clear bits: the word becomes old AND new;
// - block lock (0x60, then 0x01) and unlock (0x60, then 0xD0) at an address in the block; every
//   block is locked at power-up, and an erase or program of a locked block is refused with SR1
//   and SR5 or SR4 set, the data left as it was;
// - the status register: SR7 ready, SR5 erase error, SR4 program error (also a bad command
//   sequence, with SR5), SR1 locked block; error bits stay until clear status;
// - busy times for program, erase and unlock, each part drawing its own (flash_timing.h); a
//   read while busy returns status, at any address of the part, as the part puts its status
//   register on the bus until read array; the only write a busy part takes is read status;
// - after erase, program, lock or unlock the part reads status until read array is written;
//   clear status does not change what the part reads;
// - faults: a bit stuck at 0 or 1 (erase and program report an error when they cannot set the
//   bit as asked, as the part's verify would), a block that never gets ready.
// Every write the part does not take is returned as a message for the owner to report.
// Not modelled (reported when used): read identifier (0x90), query (0x98), suspend (0xB0) and
// resume, lock-down (0x60 then 0x2F). Not modelled at all: the VPP and write-protect pins and SR3,
// buffered programming, the 12 V programming times, and wear (a worn part is slower and fails).
#pragma once

#include "board/flash_timing.h"
#include "board/virtual_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

// The words of one part inside the bank's byte image: word w is the little-endian halfword at
// base[w * stride]. On a 32-bit bus two parts share a bank with a stride of 4.
struct HalfwordLane {
    uint8_t* base;
    uint32_t stride;
    uint16_t get(uint32_t word) const {
        const uint8_t* p = base + static_cast<size_t>(word) * stride;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    void set(uint32_t word, uint16_t value) const {
        uint8_t* p = base + static_cast<size_t>(word) * stride;
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }
};

class FlashPart {
public:
    static constexpr uint32_t PARAMETER_BLOCKS = 8;
    static constexpr uint32_t PARAMETER_BLOCK_WORDS = 4096;
    static constexpr uint32_t MAIN_BLOCK_WORDS = 32768;

    static constexpr uint16_t SR_READY = 0x80;       // SR7: the write state machine is ready
    static constexpr uint16_t SR_ERASE_ERROR = 0x20; // SR5: erase failed, or a bad command sequence
    static constexpr uint16_t SR_PROGRAM_ERROR =
        0x10;                                   // SR4: program failed, or a bad command sequence
    static constexpr uint16_t SR_LOCKED = 0x02; // SR1: refused, the block is locked

    static constexpr uint8_t CMD_READ_ARRAY = 0xFF;
    static constexpr uint8_t CMD_READ_STATUS = 0x70;
    static constexpr uint8_t CMD_CLEAR_STATUS = 0x50;
    static constexpr uint8_t CMD_ERASE_SETUP = 0x20;
    static constexpr uint8_t CMD_CONFIRM = 0xD0; // erase confirm, and the unlock's second cycle
    static constexpr uint8_t CMD_PROGRAM_SETUP = 0x40;
    static constexpr uint8_t CMD_PROGRAM_SETUP_ALT = 0x10;
    static constexpr uint8_t CMD_LOCK_SETUP = 0x60;
    static constexpr uint8_t CMD_LOCK = 0x01;
    static constexpr uint8_t CMD_LOCK_DOWN = 0x2F;
    static constexpr uint8_t CMD_READ_IDENTIFIER = 0x90;
    static constexpr uint8_t CMD_QUERY = 0x98;
    static constexpr uint8_t CMD_SUSPEND = 0xB0;

    struct Block {
        uint32_t first_word;
        uint32_t words;
        bool locked = true;
        bool never_ready = false;
        uint32_t erases = 0;   // completed erases
        uint32_t programs = 0; // completed word programs
    };

    // `word_count` words, a multiple of the main block size.
    FlashPart(HalfwordLane lane, uint32_t word_count, const FlashTimingModel& timing);

    uint16_t read(uint32_t word, VirtualTime now) const;
    // A bus write of `value` to `word`. Returns "" when the part took it, else what was wrong.
    std::string write(uint32_t word, uint16_t value, VirtualTime now);
    // True after a program setup: the next write is the data, not a command.
    bool expects_data() const { return setup_ == Setup::Program; }
    bool busy(VirtualTime now) const { return now < ready_at_; }
    // When the current operation ends; NEVER for a block that never gets ready.
    VirtualTime next_event(VirtualTime now) const { return busy(now) ? ready_at_ : NEVER; }
    uint16_t status(VirtualTime now) const;

    void stick_bit(uint32_t word, unsigned bit, bool level);
    void make_never_ready(uint32_t block);

    uint32_t block_of(uint32_t word) const;
    const std::vector<Block>& blocks() const { return blocks_; }

private:
    enum class Mode { ReadArray, ReadStatus };
    enum class Setup { None, Erase, Program, Lock };
    struct StuckBit {
        uint32_t word;
        uint16_t mask;
        bool level;
    };

    std::string take_command(uint8_t command);
    std::string finish_setup(Setup setup, uint32_t word, uint16_t value, VirtualTime now);
    void erase(uint32_t block, VirtualTime now);
    void program(uint32_t word, uint16_t value, VirtualTime now);
    uint16_t with_stuck_bits(uint32_t word, uint16_t value) const;
    void start_operation(const Block& block, VirtualTime duration, VirtualTime now);

    HalfwordLane lane_;
    uint32_t word_count_;
    FlashTimer timer_;
    std::vector<Block> blocks_;
    std::vector<StuckBit> stuck_;
    Mode mode_ = Mode::ReadArray;
    Setup setup_ = Setup::None;
    uint16_t errors_ = 0; // SR5, SR4, SR1 as they stand
    VirtualTime ready_at_ = 0;
};

} // namespace boardsim

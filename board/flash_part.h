// One 16-bit FLASH part of the board, run from the description of its type (flash_part_type.h):
// its block layout, command set, status bits and times. The behaviour is that of the Intel/Sharp
// command set, which every type the model knows follows.
//
// Modelled:
// - read array, read status, clear status (clears the erase, program and locked error bits);
// - block erase (erase setup, then confirm at an address in the block) and word program (either
//   program setup, then the data at its address); programming can only clear bits: the word
//   becomes old AND new;
// - block lock (lock setup, then lock) and unlock (lock setup, then confirm) at an address in the
//   block; every block is locked at power-up, and an erase or program of a locked block is
//   refused with the locked bit and the erase or program error bit set, the data left as it was;
// - the status register: ready, erase error, program error (both also a bad command sequence),
//   locked block; error bits stay until clear status;
// - busy times for program, erase and unlock, each part drawing its own (flash_timing.h); a
//   read while busy returns status, at any address of the part, as the part puts its status
//   register on the bus until read array; the only write a busy part takes is read status;
// - after erase, program, lock or unlock the part reads status until read array is written;
//   clear status does not change what the part reads;
// - faults: a bit stuck at 0 or 1 (erase and program report an error when they cannot set the
//   bit as asked, as the part's verify would), a block that never gets ready.
// Every write the part does not take is returned as a message for the owner to report.
// Not modelled (reported when used): read identifier, query, suspend and resume, lock-down (lock
// setup, then lock-down). Not modelled at all: the VPP and write-protect pins and their status
// bit, buffered programming, the 12 V programming times, and wear (a worn part is slower and
// fails).
#pragma once

#include "board/flash_part_type.h"
#include "board/flash_timing.h"
#include "board/virtual_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace board {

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
    struct Block {
        uint32_t first_word;
        uint32_t words;
        bool locked = true;
        bool never_ready = false;
        uint32_t erases = 0;   // completed erases
        uint32_t programs = 0; // completed word programs
    };

    // A part of `type` whose words are `lane`.
    FlashPart(const FlashPartType& type, HalfwordLane lane, const FlashTimingModel& timing);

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
    // What a command byte asks of the part, whatever its code in the part's command set.
    enum class Command {
        ReadArray,
        ReadStatus,
        ClearStatus,
        EraseSetup,
        ProgramSetup,
        LockSetup,
        Confirm,
        Lock,
        LockDown,
        IdentifierRead,
        Suspend,
        Unknown,
    };
    struct StuckBit {
        uint32_t word;
        uint16_t mask;
        bool level;
    };

    Command decode(uint8_t code) const;
    std::string take_command(uint8_t command);
    std::string finish_setup(Setup setup, uint32_t word, uint16_t value, VirtualTime now);
    void erase(uint32_t block, VirtualTime now);
    void program(uint32_t word, uint16_t value, VirtualTime now);
    uint16_t with_stuck_bits(uint32_t word, uint16_t value) const;
    void start_operation(const Block& block, VirtualTime duration, VirtualTime now);

    const FlashPartType* type_;
    HalfwordLane lane_;
    FlashTimer timer_;
    std::vector<Block> blocks_;
    std::vector<StuckBit> stuck_;
    Mode mode_ = Mode::ReadArray;
    Setup setup_ = Setup::None;
    uint16_t errors_ = 0; // the error bits as they stand
    VirtualTime ready_at_ = 0;
};

} // namespace board

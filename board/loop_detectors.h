// Watchers over the core that let the simulation skip what a real board spends its time on:
// waiting, and doing nothing for ever.
//
// PollDetector: a core that reads the same device register from the same translated block, gets
// the same value, and executes the same number of instructions between reads, with no other
// device access in between, goes round a loop that waits for a device. The board may jump its
// clock over whole rounds of such a loop, to the first read at or after the devices' next event,
// only when no program could tell: when a round leaves the machine as it found it. So at every
// wait, before it skips, the board compares the machine state one round apart: the core
// registers, and the RAM too when the round ran an instruction that stores (block_costs knows
// which blocks have one; a round without one cannot have changed the RAM). A loop that also
// counts its rounds (a time-out, a counted delay, in a register or in RAM) comes back changed
// and runs every round, or a wait bounded by a count would never run out; such a loop is
// remembered by its read and the length of its round, and never skipped. (The read alone does not
// tell loops apart: a program polls in a subroutine that its working loops call too.) Only reads
// without side effects are fed to it.
//
// RecurrenceWatcher: a core that keeps storing the same value to the same register, or keeps
// entering the same block without touching any device, is either counting out a delay or stuck
// in an endless loop. At the 1024th, 2048th, 4096th, ... repetition the board takes a snapshot
// of the core registers and a hash of RAM; two equal snapshots in one run mean the machine came
// back to the same state without reading anything, so it repeats for ever and nothing anyone can
// see changes any more: the board has halted.
#pragma once

#include "board/access_decoder.h"
#include "board/virtual_time.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace board {

// The machine state two snapshots compare: core registers and, when taken, a hash of RAM.
struct MachineSnapshot {
    CoreRegisters registers; // taken at every check of a wait: no allocation
    std::optional<uint64_t> ram_hash;
    bool operator==(const MachineSnapshot&) const = default;
};

class PollDetector {
public:
    struct Read {
        uint32_t block; // start of the translated block that made the read
        uint32_t address;
        unsigned size;
        uint32_t value;
        bool operator==(const Read&) const = default;
    };
    enum class Poll {
        No,    // not polling, or a loop that counts its rounds
        Check, // a round of a polling loop: call check() with the core registers, and the RAM
               // too when the round stored
    };

    // A side-effect-free device read after `instructions` executed instructions, at `now`.
    Poll on_read(const Read& read, uint64_t instructions, VirtualTime now);
    // The machine state at the read on_read() answered Check, with the RAM when a block that
    // stores ran since the read before: true when the loop may be skipped now (its state came
    // back the same after a round).
    bool check(MachineSnapshot state);
    // Any other device access.
    void on_other_access() { clean_ = false; }
    // The time one round of the loop takes: from one of its reads to the next.
    VirtualTime round() const { return round_; }
    // The clock jumped over rounds of the loop: its latest read is at `now`.
    void skipped_to(VirtualTime now) { last_time_ = now; }

private:
    // A polling loop, known by its read and the instructions of its round.
    struct Site {
        uint32_t block;
        uint32_t address;
        unsigned size;
        uint64_t spacing;
        bool operator==(const Site&) const = default;
    };
    struct Pending {
        Site site;
        uint64_t instructions; // when the state was taken
        MachineSnapshot state;
    };

    Site site() const { return Site{last_->block, last_->address, last_->size, spacing_}; }

    std::optional<Read> last_;
    uint64_t last_instructions_ = 0;
    VirtualTime last_time_ = 0;
    VirtualTime round_ = 0;
    uint64_t spacing_ = 0;
    bool clean_ = false;
    std::vector<Site> counting_; // loops seen to change the machine in a round
    std::optional<Pending> pending_;
};

template <typename Event>
class RecurrenceWatcher {
public:
    static constexpr uint64_t FIRST_SNAPSHOT = 1024;

    // One more event. True when the caller should take a snapshot for on_snapshot().
    bool on_event(const Event& event) {
        if (run_ == 0 || !(last_ == event)) {
            last_ = event;
            run_ = 0;
            previous_.reset();
        }
        ++run_;
        // Powers of two from FIRST_SNAPSHOT on: snapshots get rarer as a run grows.
        return run_ >= FIRST_SNAPSHOT && (run_ & (run_ - 1)) == 0;
    }
    // True when the snapshot equals the previous one of the same run: the machine has halted.
    bool on_snapshot(MachineSnapshot snapshot) {
        const bool same = previous_ && *previous_ == snapshot;
        previous_ = std::move(snapshot);
        return same;
    }
    // Something that breaks the run: a device read, another kind of access.
    void reset() { run_ = 0; }

private:
    Event last_{};
    uint64_t run_ = 0;
    std::optional<MachineSnapshot> previous_;
};

// A store to a device register, the event of a store loop.
struct DeviceStore {
    uint32_t address;
    unsigned size;
    uint32_t value;
    bool operator==(const DeviceStore&) const = default;
};

} // namespace board

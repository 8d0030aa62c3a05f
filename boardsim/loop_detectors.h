// Two watchers over the core's device accesses that let the simulation skip what a real board
// spends its time on: waiting.
//
// PollDetector: a core that reads the same device register from the same translated block, gets
// the same value, and executes the same number of instructions between reads, with no other
// device access in between, is polling. Nothing it does can change before the devices' next
// event, so the board may jump its clock there. Only reads without side effects are fed to it.
// A poll loop that also counts in RAM sees fewer iterations than on the board (RAM accesses are
// invisible to the watcher); the boot code's waits have no such counters.
//
// StoreLoopDetector: a core that stores the same value to the same register over and over with
// no other device access is either counting out a delay or stuck in an endless loop. At the
// 1024th, 2048th, 4096th, ... store of such a run the board takes a snapshot of the core
// registers and a hash of RAM; two equal snapshots in one run mean the machine came back to the
// same state without reading anything, so it repeats for ever: the board has halted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace boardsim {

class PollDetector {
public:
    struct Read {
        uint32_t block;   // start of the translated block that made the read
        uint32_t address;
        unsigned size;
        uint32_t value;
        bool operator==(const Read&) const = default;
    };

    // A side-effect-free device read after `instructions` executed instructions. True when the
    // core is polling.
    bool on_read(const Read& read, uint64_t instructions);
    // Any other device access.
    void on_other_access() { clean_ = false; }

private:
    std::optional<Read> last_;
    uint64_t last_instructions_ = 0;
    uint64_t spacing_ = 0;
    unsigned repeats_ = 0;
    bool clean_ = false;
};

class StoreLoopDetector {
public:
    struct Store {
        uint32_t address;
        unsigned size;
        uint32_t value;
        bool operator==(const Store&) const = default;
    };
    // The machine state a snapshot compares: core registers and a hash of RAM.
    struct Snapshot {
        std::vector<uint32_t> registers;
        uint64_t ram_hash;
        bool operator==(const Snapshot&) const = default;
    };

    // A device write. True when the caller should take a snapshot and pass it to on_snapshot().
    bool on_store(const Store& store);
    // True when the snapshot equals the previous one of the same run: the core has halted.
    bool on_snapshot(Snapshot snapshot);
    // Any device read.
    void on_other_access() { run_ = 0; }

    static constexpr uint64_t FIRST_SNAPSHOT = 1024;

private:
    std::optional<Store> last_;
    uint64_t run_ = 0;
    std::optional<Snapshot> previous_;
};

} // namespace boardsim

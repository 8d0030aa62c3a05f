// How fast the board's core runs and how long its memories keep it waiting: the core clock and
// the wait states of each memory region, the figures a run chooses from, and what one access to
// each region costs in core cycles.
//
// No document of this board gives its clock or its memory timing. The figures are those of
// boards built around an ARMv4T core of the ARM7TDMI class with on-chip RAM and a peripheral
// block, 3 V FLASH parts of the family flash_timing.h names, and a UART whose 230,400 bit/s base
// divides down from a 3.6864 MHz clock (a core on such a board runs from a multiple of it). Each
// is taken on the slow side, and each has its uncertainty:
//
//   core clock        36.864 MHz (250 ticks a cycle). Cores of this class ran at 20 to 75 MHz on
//                     such boards; a board whose code and data sit behind a slow FLASH bus
//                     gains little from the top of that range. Uncertain by a factor of two
//                     either way (18.432 to 73.728 MHz).
//   RAM               0 wait states: on-chip static RAM, 32 bits wide, answers within the cycle
//                     at any clock the core reaches. An external RAM would add 1 or 2.
//   register area     1 wait state a word: the peripheral bus behind its bridge. 0 to 2 on
//                     comparable controllers.
//   FLASH             as many wait states as the parts' read access time needs at the clock.
//                     The parts' speed grades (the last digits of the part number) put the
//                     access time tACC between 70 ns and 110 ns at VCC 2.7 V to 3.6 V (datasheet
//                     290645, read timings); taken here at 90 ns, a common grade. 90 ns at
//                     36.864 MHz is 4 cycles: 3 wait states. The parts have no page or burst
//                     mode, so a sequential access waits as long as a random one. Each bus cycle
//                     waits: a word over the 16-bit bus is two cycles, each with its wait
//                     states. Writes (the parts' commands and data) take the same time.
//
// `slow` is the slowest plausible board: the core at 18.432 MHz (half the default, five times
// the UART clock; slower boards of this kind were rare), FLASH parts of the slowest grade (110
// ns: 3 cycles at that clock, 2 wait states) and the peripheral bus at 2 wait states. Together
// with the parts' worst-case busy times it makes the strict runs.
//
// Not modelled: the memory controller's own settings (the configuration word the boot program
// writes is taken to give the timing above, in either boot mode: the serial boot's program sets
// it first thing, and the normal boot starts with the same), address set-up or bus turnaround
// cycles, and any cache or write buffer. An ARM7TDMI has neither; a variant of the core with a
// cache would run a loop's later rounds faster than counted here.
#pragma once

#include "board/virtual_time.h"
#include "boardprog/board_map.h"

#include <cstdint>

namespace board {

// Where an access goes, for its wait states.
enum class MemoryRegion : uint8_t { Ram, Flash, Registers };

// A board's core clock and memory timing. The RAM has no wait states on any board.
struct CoreTiming {
    uint64_t core_hz;
    unsigned register_wait_states; // per access
    unsigned flash_wait_states;    // per bus cycle
    bool operator==(const CoreTiming&) const = default;
};

// Read access times of the FLASH parts' speed grades, in picoseconds.
constexpr uint64_t FLASH_ACCESS_USUAL_PS = 90'000;
constexpr uint64_t FLASH_ACCESS_SLOWEST_PS = 110'000;

// The wait states a FLASH part with the given access time needs at `core_hz`: the whole cycles
// its access takes, less the one every access has.
constexpr unsigned flash_wait_states_for(uint64_t access_ps, uint64_t core_hz) {
    const uint64_t cycles = (access_ps * core_hz + 999'999'999'999) / 1'000'000'000'000;
    return cycles > 1 ? static_cast<unsigned>(cycles - 1) : 0;
}

// The core at `core_hz` with the usual memories.
constexpr CoreTiming core_timing_at(uint64_t core_hz) {
    return CoreTiming{core_hz, 1, flash_wait_states_for(FLASH_ACCESS_USUAL_PS, core_hz)};
}

constexpr uint64_t DEFAULT_CORE_HZ = CORE_CLOCK_HZ; // the board map's, for programs' delays
constexpr uint64_t SLOW_CORE_HZ = 18'432'000;
constexpr CoreTiming DEFAULT_CORE_TIMING = core_timing_at(DEFAULT_CORE_HZ);
constexpr CoreTiming SLOW_CORE_TIMING{SLOW_CORE_HZ, 2,
                                      flash_wait_states_for(FLASH_ACCESS_SLOWEST_PS, SLOW_CORE_HZ)};
static_assert(DEFAULT_CORE_TIMING.flash_wait_states == FLASH_WAIT_STATES);
static_assert(SLOW_CORE_TIMING.flash_wait_states == 2);

// The core cycles of single accesses, by region and width, with the FLASH on a data bus
// `flash_bus_bytes` wide (2 or 4).
class MemoryTiming {
public:
    MemoryTiming(const CoreTiming& timing, unsigned flash_bus_bytes);

    // Cycles of one access of `bytes` (1, 2 or 4) to `region`, wait states included.
    unsigned access(MemoryRegion region, unsigned bytes) const {
        return region == MemoryRegion::Flash && bytes > flash_bus_bytes_
                   ? 2 * (1 + flash_wait_states_)
                   : 1 + wait_states_[static_cast<unsigned>(region)];
    }
    // What an access costs beyond the one cycle every access has.
    unsigned extra(MemoryRegion region, unsigned bytes) const { return access(region, bytes) - 1; }

private:
    unsigned wait_states_[3];
    unsigned flash_wait_states_;
    unsigned flash_bus_bytes_;
};

} // namespace board

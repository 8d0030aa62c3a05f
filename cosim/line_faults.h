// Faults for a simulated download, from a short text: a noisy or broken serial line, a board
// that falls silent, FLASH that does not work. Random faults come from a seeded generator, so the
// same list gives the same run every time.
//
// The list is comma-separated; each item is one of
//   drop@N  corrupt@N       the PC's byte N (counted from 0) is lost / arrives with bits flipped
//   extra@N                 a byte of noise arrives right after the PC's byte N
//   double@N                the PC's byte N arrives twice
//   drop~R  corrupt~R       each byte the PC sends is lost / damaged with probability R (0 to 1)
//   board-drop@N, board-corrupt@N, board-extra@N, board-double@N, board-drop~R, board-corrupt~R
//                           the same for the bytes the board sends, counted on their own
//   silent@N                nothing the board sends reaches the PC once the PC has sent N bytes
//                           (also written silent-after=N)
//   stuck=ADDR:BIT:LEVEL    FLASH byte ADDR (0x70000000-0x70FFFFFF) has bit BIT (0-7) stuck at
//                           0 or 1
//   never-ready=ADDR        the FLASH block holding ADDR never gets ready after an erase or
//                           program
//   seed=N                  seed of the random faults (default 1)
// Numbers are decimal, or hexadecimal with 0x.
#pragma once

#include "base/result.h"
#include "board/board.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

// Faults on the bytes one end sends.
struct StreamFaults {
    std::set<uint64_t> drop_at;
    std::set<uint64_t> corrupt_at;
    std::set<uint64_t> extra_at;  // a byte of noise follows byte N
    std::set<uint64_t> double_at; // byte N arrives twice
    double drop_rate = 0;
    double corrupt_rate = 0;
};

struct FaultPlan {
    StreamFaults from_pc;
    StreamFaults from_board;
    std::optional<uint64_t> silent_after; // bytes sent by the PC
    std::vector<StuckFlashBit> stuck_bits;
    std::vector<uint32_t> never_ready_blocks;
    uint64_t seed = 1;

    // Faults on the bytes of the line itself (lost or damaged bytes, and their seed), as opposed
    // to faults of the board.
    bool has_line_faults() const;
    // Puts the FLASH faults into a board configuration.
    void apply_to(BoardConfig& config) const;
};

// Empty text: no faults. On a mistake: the reason, naming the item.
Result<FaultPlan> parse_fault_list(std::string_view text);

// Applies a plan's line faults to the bytes as they go, and counts what it did.
class LineFaults {
public:
    struct Counts {
        uint64_t sent = 0; // bytes that entered the line at this end
        uint64_t dropped = 0;
        uint64_t corrupted = 0;
        uint64_t added = 0;    // bytes the line made up (extra@N) or repeated (double@N)
        uint64_t silenced = 0; // board bytes lost to silent@N
    };

    explicit LineFaults(const FaultPlan& plan);

    // The next byte from the PC or from the board. False: it never arrives. A damaged byte
    // arrives with its new value in `value`.
    bool pass_from_pc(uint8_t& value);
    bool pass_from_board(uint8_t& value);
    // The byte the line adds right behind the one just passed in that direction, if any: it
    // reaches the receiver together with it, as a receiver hears a glitch or an echo that falls
    // between two characters.
    std::optional<uint8_t> added_from_pc() { return take_added(pc_added_); }
    std::optional<uint8_t> added_from_board() { return take_added(board_added_); }

    const Counts& from_pc() const { return pc_; }
    const Counts& from_board() const { return board_; }

private:
    bool pass(const StreamFaults& faults, Counts& counts, uint8_t& value,
              std::optional<uint8_t>& added);
    static std::optional<uint8_t> take_added(std::optional<uint8_t>& added);
    bool happens(double rate);
    uint64_t next_random();

    StreamFaults pc_faults_;
    StreamFaults board_faults_;
    std::optional<uint64_t> silent_after_;
    uint64_t random_state_;
    Counts pc_;
    Counts board_;
    std::optional<uint8_t> pc_added_;
    std::optional<uint8_t> board_added_;
};

} // namespace boardsim

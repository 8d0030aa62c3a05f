// Faults for a simulated download or a simulated board, from a short text: a noisy or broken
// serial line, a board that falls silent, FLASH that does not work. Random faults come from a
// seeded generator, so the same list gives the same run every time.
//
// The list is comma-separated; each item is a kind of fault followed by its value (drop@1234,
// corrupt~0.001, stuck=0x70000010:3:0). The kinds are one table (line_faults.cpp): it reads a
// list, makes download's help on them (fault_help.h) and the message that names the known ones,
// and says which ones boardsim applies. Numbers are decimal, or hexadecimal with 0x.
#pragma once

#include "base/result.h"
#include "board/board.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cosim {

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
    std::vector<board::StuckFlashBit> stuck_bits;
    std::vector<uint32_t> never_ready_blocks;
    uint64_t seed = 1;

    // Puts the FLASH faults into a board configuration.
    void apply_to(board::BoardConfig& config) const;
};

// The two programs that take a list of faults.
enum class FaultRoad {
    Sim,      // download --sim-fault: its own simulated PC, line and board, so every kind applies
    Boardsim, // boardsim --fault: a host's real line, of which the board is only the far end
};

// What boardsim does with an item of a kind.
enum class OnBoardsim {
    Refused, // a fault of the line between host and board: refused with the reason
    Taken,   // applied, though its help, manual page and completion offer another spelling
    Offered, // applied, and offered by its help, manual page and completion
};

// The prefix of an item for the board's bytes (board-drop@3) where the kind has one.
inline constexpr std::string_view BOARD_SIDE = "board-";

// A kind of fault: one row of the table.
struct FaultKind {
    std::string_view name;  // how an item of the kind begins: "drop@", "stuck="
    std::string_view value; // what follows, as download's help writes it: "N", "ADDR:BIT:LEVEL"
    // What the fault does, for download's help: one line, shared by the kinds next to each other
    // that have the same. Empty: download takes this spelling but offers the kind under another.
    std::string_view help = {};
    OnBoardsim boardsim = OnBoardsim::Refused;
    // Also written board-NAME: the same fault on the bytes the board sends, counted on their own.
    bool board_side_too = false;
    // How an item is written, told with a mistake in one; empty when its name tells enough.
    std::string_view form = {};
    // Reads the value into `plan`, where `stream` is the faults on the bytes of the side the item
    // names; false when the value cannot be used.
    bool (*take)(std::string_view value, StreamFaults& stream, FaultPlan& plan) = nullptr;
};

// Every kind, in the order download's help and the message about an unknown kind list them.
std::span<const FaultKind> fault_kinds();

// Reads a list into `plan`, after what it holds: a later value of a fault that has one (a rate,
// silent@, the seed) replaces the earlier. Empty text: no faults. On a mistake: the reason,
// naming the item; once the whole list reads well, an item `road` does not apply is refused with
// the reason.
Result<FaultPlan> parse_fault_list(std::string_view text, FaultRoad road, FaultPlan plan = {});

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

} // namespace cosim

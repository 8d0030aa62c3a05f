// The simulated board running the boot code from the boot_code table, as download sends it, and
// the host's side of the exchange as the boot code tests need it: commands, blocks with chosen
// sums, and the board's answers.
#pragma once

#include "support/test_image.h"

#include "board/board.h"
#include "support/board_harness.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace bootcode_test {

using board::VirtualTime;

// The two ways the FLASH is wired, by the status word's strap bits 27-28.
struct BusCase {
    const char* name;
    uint32_t pins;
    bool bus16;
};
inline constexpr BusCase BUS_CASES[] = {
    {"Bus32", board::BUS_PINS_32, false},
    {"Bus16", board::BUS_PINS_16, true},
};

inline void PrintTo(const BusCase& bus, std::ostream* out) {
    *out << bus.name;
}

constexpr VirtualTime BIT_TIME_9600 = board::bit_time_at(9600);
// Long enough for any answer of the boot code that is not waiting for the FLASH.
constexpr VirtualTime ANSWER_WAIT = board::milliseconds(200);

// A board that has loaded the boot code through its ROM loader and sent the first prompt.
class BootedBoard {
public:
    explicit BootedBoard(board::BoardConfig config);
    explicit BootedBoard(uint32_t bus_pins);
    BootedBoard(const BootedBoard&) = delete;
    BootedBoard& operator=(const BootedBoard&) = delete;

    // False (with a test failure added) when the board could not be made or did not prompt.
    bool ready() const { return ready_; }
    board::Board& board() { return *board_; }
    const board::Board& board() const { return *board_; }
    board::BoardHarness& host() { return *host_; }

    // Characters the board sent after the given count of received ones.
    std::string received_since(size_t count) const;
    // Runs the board for `duration` and returns what it sent meanwhile.
    std::string answers_within(VirtualTime duration);

private:
    std::unique_ptr<board::Board> board_;
    std::unique_ptr<board::BoardHarness> host_;
    bool ready_ = false;
};

// One write to the system registers as the board's log folds them: `count` identical writes in
// a row, 0 for a store loop without end (any count).
struct Write {
    uint32_t address;
    unsigned size;
    uint32_t value;
    uint64_t count = 1;
};
void expect_writes(const std::vector<board::RegisterWrite>& log,
                   const std::vector<Write>& expected);

// The configuration word first, then the port directions and data, as the board needs them.
extern const std::vector<Write> STARTUP_WRITES;
constexpr uint32_t LINE_REGISTER = 0x800004C0;

// Has the boot code check itself and the length of `image` (whole 1024-byte blocks), then sends
// "F", the length and every block with its sum (the host script's FLASH update). The block numbered
// `bad_sum_block` goes first with its sum off by 0x10000, and again with the right sum when the
// board answers "@". Returns everything the board sent from then on, up to "*" or as far as the
// update got.
std::string flash_image(board::BoardHarness& host, std::span<const uint8_t> image,
                        std::optional<size_t> bad_sum_block = {});

// Four bytes, least significant first, as the exchange sends a number.
std::string le32(uint32_t value);
// A service command and its range with its guard; `guard_change` damages the guard.
std::string range(uint8_t command, uint32_t start, uint32_t length, uint32_t guard_change = 0);

// Runs the board until it halts, within a bound; false if it did not.
bool run_until_halted(board::BoardHarness& host);

} // namespace bootcode_test

/*
 * Reads a list of faults into a plan and then plays the line's part of that plan on the bytes
 * passing each way. Each item is matched by its prefix against one table of kinds, whose take
 * function parses the value and stores it in the plan. FLASH faults go on to the board's
 * configuration through apply_to, while byte faults and silence are carried out by LineFaults.
 * Both directions draw from one random state, so a run repeats only with the same seed and the
 * same order of bytes.
 */
#include "cosim/line_faults.h"

#include <algorithm>
#include <charconv>

namespace cosim {
namespace {

// The first address past the last bank, itself not a FLASH address.
constexpr uint32_t FLASH_END = FLASH_BASE + FLASH_BANKS * board::FlashBank::BYTES;

// A whole unsigned number, decimal or with 0x hexadecimal.
std::optional<uint64_t> parse_number(std::string_view text) {
    int base = 10;
    // At least one character must follow the prefix; a bare "0x" is read as decimal and refused at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_rate(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is negated as a whole so that NaN, which from_chars accepts and which fails
    // both comparisons, is refused too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !(value >= 0 && value <= 1)) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint32_t> parse_flash_address(std::string_view text) {
    const auto address = parse_number(text);
    // The range is checked on the 64-bit value, before the cast, so that a number too large for 32
    // bits cannot wrap into the FLASH.
    if (!address || *address < FLASH_BASE || *address >= FLASH_END) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*address);
}

// stuck=ADDR:BIT:LEVEL
std::optional<board::StuckFlashBit> parse_stuck_bit(std::string_view text) {
    const size_t first = text.find(':');
    // A missing first colon carries over as npos, so one test below covers both colons.
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto address = parse_flash_address(text.substr(0, first));
    // In "0x70000010:3:1" the colons are at 10 and 12, which gives bit 3 and level 1. A further
    // colon would stay in the level, where parse_number refuses it.
    const auto bit = parse_number(text.substr(first + 1, second - first - 1));
    const auto level = parse_number(text.substr(second + 1));
    if (!address || !bit || *bit > 7 || !level || *level > 1) {
        return std::nullopt;
    }
    return board::StuckFlashBit{*address, static_cast<unsigned>(*bit), *level == 1};
}

// The value of a fault on the bytes: a position into the set of them, or a rate.
template <std::set<uint64_t> StreamFaults::*positions>
bool take_position(std::string_view value, StreamFaults& stream, FaultPlan&) {
    // Positions gather in a set: several items add up, and a repeated one changes nothing.
    const auto position = parse_number(value);
    if (position) {
        (stream.*positions).insert(*position);
    }
    return position.has_value();
}

template <double StreamFaults::*rate>
bool take_rate(std::string_view value, StreamFaults& stream, FaultPlan&) {
    // A rate is a single field, so a later item of the same kind and direction replaces an earlier
    // one.
    const auto parsed = parse_rate(value);
    if (parsed) {
        stream.*rate = *parsed;
    }
    return parsed.has_value();
}

bool take_silence(std::string_view value, StreamFaults&, FaultPlan& plan) {
    plan.silent_after = parse_number(value);
    return plan.silent_after.has_value();
}

bool take_stuck_bit(std::string_view value, StreamFaults&, FaultPlan& plan) {
    const auto stuck = parse_stuck_bit(value);
    if (stuck) {
        // Each item adds to the list, so one plan can hold several stuck bits.
        plan.stuck_bits.push_back(*stuck);
    }
    return stuck.has_value();
}

bool take_never_ready(std::string_view value, StreamFaults&, FaultPlan& plan) {
    const auto address = parse_flash_address(value);
    if (address) {
        plan.never_ready_blocks.push_back(*address);
    }
    return address.has_value();
}

bool take_seed(std::string_view value, StreamFaults&, FaultPlan& plan) {
    const auto seed = parse_number(value);
    if (seed) {
        plan.seed = *seed;
    }
    return seed.has_value();
}

// How each fault is written, for the messages about a mistake in one.
constexpr std::string_view STUCK_FORM =
    "a stuck FLASH bit is stuck=ADDRESS:BIT:LEVEL (a FLASH address 0x70000000-0x70FFFFFF, bit "
    "0-7, level 0 or 1)";
constexpr std::string_view NEVER_READY_FORM =
    "a never-ready FLASH block is never-ready=ADDRESS (0x70000000-0x70FFFFFF)";
constexpr std::string_view SILENT_FORM = "a silent board is silent@BYTES or silent-after=BYTES";

// The help two kinds share.
constexpr std::string_view LOST_OR_DAMAGED_AT =
    "the PC's byte N (from 0) is lost / arrives damaged";
constexpr std::string_view LOST_OR_DAMAGED_AT_RATE =
    "each byte the PC sends is lost / damaged with probability R (0 to 1)";

// The kinds of fault. A new one is a row here, the fault itself (a field of the plan, its effect
// below or in the board), and its entry in the manual page and the completion, which
// tests/cosim/fault_lists_test.cpp holds to this table.
constexpr FaultKind FAULT_KINDS[] = {
    {.name = "drop@",
     .value = "N",
     .help = LOST_OR_DAMAGED_AT,
     .board_side_too = true,
     .take = take_position<&StreamFaults::drop_at>},
    {.name = "corrupt@",
     .value = "N",
     .help = LOST_OR_DAMAGED_AT,
     .board_side_too = true,
     .take = take_position<&StreamFaults::corrupt_at>},
    {.name = "extra@",
     .value = "N",
     .help = "a byte of noise arrives right after the PC's byte N",
     .board_side_too = true,
     .take = take_position<&StreamFaults::extra_at>},
    {.name = "double@",
     .value = "N",
     .help = "the PC's byte N arrives twice",
     .board_side_too = true,
     .take = take_position<&StreamFaults::double_at>},
    {.name = "drop~",
     .value = "R",
     .help = LOST_OR_DAMAGED_AT_RATE,
     .board_side_too = true,
     .take = take_rate<&StreamFaults::drop_rate>},
    {.name = "corrupt~",
     .value = "R",
     .help = LOST_OR_DAMAGED_AT_RATE,
     .board_side_too = true,
     .take = take_rate<&StreamFaults::corrupt_rate>},
    {.name = "silent@",
     .value = "N",
     .help = "the board is not heard once the PC has sent N bytes",
     .boardsim = OnBoardsim::Taken,
     .form = SILENT_FORM,
     .take = take_silence},
    {.name = "silent-after=",
     .value = "N",
     .boardsim = OnBoardsim::Offered,
     .form = SILENT_FORM,
     .take = take_silence},
    {.name = "stuck=",
     .value = "ADDR:BIT:LEVEL",
     .help = "FLASH byte ADDR has bit BIT (0-7) stuck at LEVEL (0/1)",
     .boardsim = OnBoardsim::Offered,
     .form = STUCK_FORM,
     .take = take_stuck_bit},
    {.name = "never-ready=",
     .value = "ADDR",
     .help = "the FLASH block holding ADDR never gets ready",
     .boardsim = OnBoardsim::Offered,
     .form = NEVER_READY_FORM,
     .take = take_never_ready},
    {.name = "seed=",
     .value = "N",
     .help = "seed of the random faults; default 1",
     .take = take_seed},
};

// boardsim serves a real host, whose line to the board is not boardsim's to damage.
constexpr std::string_view OFF_BOARDSIM =
    "faults of the line itself (drop, corrupt, seed) belong to download --sim-fault";

// The kinds, with "board-..." after the ones also written for the board's bytes.
std::string known_kinds() {
    std::string known;
    for (size_t i = 0; i < std::size(FAULT_KINDS); ++i) {
        known += (known.empty() ? "" : ", ") + std::string(FAULT_KINDS[i].name);
        // The end of the table is tested first, so that the row after the last is not read. The
        // byte faults stand together, so their board spelling is named once, after "corrupt~".
        const bool last_of_run =
            i + 1 == std::size(FAULT_KINDS) || !FAULT_KINDS[i + 1].board_side_too;
        if (FAULT_KINDS[i].board_side_too && last_of_run) {
            known += ", " + std::string(BOARD_SIDE) + "...";
        }
    }
    return known;
}

// An item that names a fault on the bytes with the other mark (extra~0.1) is a mistake in that
// fault rather than an unknown one.
bool names_a_byte_fault(std::string_view item) {
    // "extra~0.1" gives the stem "extra", which equals "extra@" without its mark. An item with
    // neither mark is its own stem and is ruled out by the size test.
    const std::string_view stem = item.substr(0, item.find_first_of("@~"));
    return stem.size() < item.size() &&
           std::any_of(std::begin(FAULT_KINDS), std::end(FAULT_KINDS), [&](const FaultKind& kind) {
               return kind.board_side_too && kind.name.substr(0, kind.name.size() - 1) == stem;
           });
}

// Why `item` cannot be used, with `hint` saying how it is written when that is more than its name
// tells.
std::string mistake(std::string_view item, std::string_view hint = {}) {
    return "cannot use the fault '" + std::string(item) + "'" +
           (hint.empty() ? "" : ": " + std::string(hint));
}

// Takes one item into `plan`; its kind, or the reason, naming the item, on a mistake.
Result<const FaultKind*> parse_item(std::string_view item, FaultPlan& plan) {
    const bool board_side = item.starts_with(BOARD_SIDE);
    const std::string_view unprefixed = board_side ? item.substr(BOARD_SIDE.size()) : item;
    for (const FaultKind& kind : FAULT_KINDS) {
        // Kinds without a board side are compared with the whole item, prefix included, so the
        // board's prefix before "silent@5" makes an unknown fault instead of being ignored.
        const std::string_view named = kind.board_side_too ? unprefixed : item;
        if (!named.starts_with(kind.name)) {
            continue;
        }
        StreamFaults& stream = board_side ? plan.from_board : plan.from_pc;
        // The first name that fits decides: a bad value ends the search with that kind's form. No
        // name in the table begins another, so the order of rows does not matter here.
        if (!kind.take(named.substr(kind.name.size()), stream, plan)) {
            return Failure{mistake(item, kind.form)};
        }
        return &kind;
    }
    // Reached when no name fitted. A wrong mark is reported without the list of known kinds, since
    // the fault itself is known.
    if (names_a_byte_fault(unprefixed)) {
        return Failure{mistake(item)};
    }
    return Failure{
        mistake(item, "unknown fault '" + std::string(item) + "' (known: " + known_kinds() + ")")};
}

} // namespace

// The span views a table that lasts as long as the program, so callers may keep pointers to its
// rows.
std::span<const FaultKind> fault_kinds() {
    return FAULT_KINDS;
}

// Appends to what the configuration already holds. The board takes only these FLASH faults; the
// plan's other faults have to reach a LineFaults.
void FaultPlan::apply_to(board::BoardConfig& config) const {
    config.stuck_flash_bits.insert(config.stuck_flash_bits.end(), stuck_bits.begin(),
                                   stuck_bits.end());
    config.never_ready_flash_blocks.insert(config.never_ready_flash_blocks.end(),
                                           never_ready_blocks.begin(), never_ready_blocks.end());
}

// `plan` is the starting point, taken by value: items add to it or override its single values, and
// a failure leaves the caller's own plan as it was.
Result<FaultPlan> parse_fault_list(std::string_view text, FaultRoad road, FaultPlan plan) {
    bool off_road = false;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const Result<const FaultKind*> kind = parse_item(text.substr(0, comma), plan);
        if (!kind) {
            return Failure{kind.reason()};
        }
        // The refusal waits until the whole list is read, so a misspelt item later in the list is
        // reported before a kind that boardsim does not take.
        off_road =
            off_road || (road == FaultRoad::Boardsim && (*kind)->boardsim == OnBoardsim::Refused);
        // A comma at the very end simply ends the list, but an empty item before another comma is
        // refused as an unknown fault.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (off_road) {
        return Failure{std::string(OFF_BOARDSIM)};
    }
    return plan;
}

LineFaults::LineFaults(const FaultPlan& plan)
    : pc_faults_(plan.from_pc), board_faults_(plan.from_board), silent_after_(plan.silent_after),
      random_state_(plan.seed) {}

bool LineFaults::pass_from_pc(uint8_t& value) {
    return pass(pc_faults_, pc_, value, pc_added_);
}

bool LineFaults::pass_from_board(uint8_t& value) {
    // The PC's count includes bytes that were dropped on the way. With silent@3 the board is still
    // heard after two bytes and no longer after the third; with silent@0 it is never heard.
    if (silent_after_ && pc_.sent >= *silent_after_) {
        ++board_.sent;
        ++board_.silenced;
        // A silenced byte does not go through pass(), so the slot is emptied here; otherwise an
        // added byte left from an earlier call could still be taken.
        board_added_.reset();
        return false;
    }
    return pass(board_faults_, board_, value, board_added_);
}

bool LineFaults::pass(const StreamFaults& faults, Counts& counts, uint8_t& value,
                      std::optional<uint8_t>& added) {
    // Positions count from 0 over the bytes sent, not those that arrive, so a lost byte does not
    // shift the positions of later faults.
    const uint64_t position = counts.sent++;
    added.reset();
    // Noise between two characters arrives whatever became of the one before it.
    if (faults.extra_at.count(position) != 0) {
        added = static_cast<uint8_t>(next_random());
        ++counts.added;
    }
    // A position named in the plan settles the matter before happens() is asked, so it uses up no
    // random number.
    if (faults.drop_at.count(position) != 0 || happens(faults.drop_rate)) {
        ++counts.dropped;
        return false;
    }
    // The mask runs from 1 to 255: a remainder of 0 turns 0x41 into 0x40, and no draw leaves the
    // byte as it was.
    if (faults.corrupt_at.count(position) != 0 || happens(faults.corrupt_rate)) {
        // Flip at least one bit.
        value = static_cast<uint8_t>(value ^ (1 + next_random() % 255));
        ++counts.corrupted;
    }
    // Comes after the damage, so the second copy repeats the byte as it arrives. A dropped byte
    // has returned already and is not doubled.
    if (faults.double_at.count(position) != 0) {
        added = value;
        ++counts.added;
    }
    return true;
}

std::optional<uint8_t> LineFaults::take_added(std::optional<uint8_t>& added) {
    const std::optional<uint8_t> taken = added;
    // Emptying the slot hands an added byte out once; a second call gets nothing until pass()
    // fills it again.
    added.reset();
    return taken;
}

bool LineFaults::happens(double rate) {
    // A rate of 0 returns before drawing, so rates left unset do not move the random sequence. A
    // rate of 1 hits each time, because the fraction below stays under 1.
    if (rate <= 0) {
        return false;
    }
    // 53 random bits as a fraction in [0, 1).
    return static_cast<double>(next_random() >> 11) * 0x1.0p-53 < rate;
}

// splitmix64: small, fast and the same on every platform.
uint64_t LineFaults::next_random() {
    // The state itself only steps by a constant, wrapping at 64 bits, and the mixing works on a
    // copy. The n-th draw therefore depends on the seed and n alone, and one extra draw anywhere
    // shifts the later ones in both directions.
    uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace cosim

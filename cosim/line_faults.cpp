#include "cosim/line_faults.h"

#include <charconv>

namespace boardsim {
namespace {

constexpr uint32_t FLASH_END = FLASH_BASE + FLASH_BANKS * FlashBank::BYTES;

// A whole unsigned number, decimal or with 0x hexadecimal.
std::optional<uint64_t> parse_number(std::string_view text) {
    int base = 10;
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
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !(value >= 0 && value <= 1)) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint32_t> parse_flash_address(std::string_view text) {
    const auto address = parse_number(text);
    if (!address || *address < FLASH_BASE || *address >= FLASH_END) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*address);
}

// stuck=ADDR:BIT:LEVEL
std::optional<StuckFlashBit> parse_stuck_bit(std::string_view text) {
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto address = parse_flash_address(text.substr(0, first));
    const auto bit = parse_number(text.substr(first + 1, second - first - 1));
    const auto level = parse_number(text.substr(second + 1));
    if (!address || !bit || *bit > 7 || !level || *level > 1) {
        return std::nullopt;
    }
    return StuckFlashBit{*address, static_cast<unsigned>(*bit), *level == 1};
}

// The kinds of fault on one stream's bytes; the last two have no rate.
bool is_stream_fault_kind(std::string_view kind, char mark) {
    return kind == "drop" || kind == "corrupt" ||
           (mark == '@' && (kind == "extra" || kind == "double"));
}

// drop@N, corrupt~R and their kin, on the stream they name.
bool parse_stream_fault(std::string_view item, StreamFaults& faults) {
    const size_t mark = item.find_first_of("@~");
    if (mark == std::string_view::npos) {
        return false;
    }
    const std::string_view kind = item.substr(0, mark);
    if (!is_stream_fault_kind(kind, item[mark])) {
        return false;
    }
    const std::string_view value = item.substr(mark + 1);
    if (item[mark] == '@') {
        const auto position = parse_number(value);
        if (!position) {
            return false;
        }
        std::set<uint64_t>& positions = kind == "drop"      ? faults.drop_at
                                        : kind == "corrupt" ? faults.corrupt_at
                                        : kind == "extra"   ? faults.extra_at
                                                            : faults.double_at;
        positions.insert(*position);
        return true;
    }
    const auto rate = parse_rate(value);
    if (!rate) {
        return false;
    }
    (kind == "drop" ? faults.drop_rate : faults.corrupt_rate) = *rate;
    return true;
}

// How each fault is written, for the messages about a mistake in one.
constexpr const char* STUCK_FORM = "a stuck FLASH bit is stuck=ADDRESS:BIT:LEVEL (a FLASH address "
                                   "0x70000000-0x70FFFFFF, bit 0-7, level 0 or 1)";
constexpr const char* NEVER_READY_FORM =
    "a never-ready FLASH block is never-ready=ADDRESS (0x70000000-0x70FFFFFF)";
constexpr const char* SILENT_FORM = "a silent board is silent@BYTES or silent-after=BYTES";

bool is_stream_fault(std::string_view item) {
    const size_t mark = item.find_first_of("@~");
    return mark != std::string_view::npos && is_stream_fault_kind(item.substr(0, mark), '@');
}

// Why `item` cannot be used, with `hint` saying how it is written when that is more than its name
// tells.
std::string mistake(std::string_view item, const std::string& hint = {}) {
    return "cannot use the fault '" + std::string(item) + "'" + (hint.empty() ? "" : ": " + hint);
}

// Takes one item into `plan`; the reason, naming the item, on a mistake.
std::optional<std::string> parse_item(std::string_view item, FaultPlan& plan) {
    constexpr std::string_view BOARD = "board-";
    const std::string_view unprefixed =
        item.substr(0, BOARD.size()) == BOARD ? item.substr(BOARD.size()) : item;
    if (is_stream_fault(unprefixed)) {
        if (!parse_stream_fault(unprefixed, unprefixed.size() == item.size() ? plan.from_pc
                                                                             : plan.from_board)) {
            return mistake(item);
        }
        return std::nullopt;
    }
    const size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    constexpr std::string_view SILENT = "silent@";
    if (item.substr(0, SILENT.size()) == SILENT ||
        (equals != std::string_view::npos && name == "silent-after")) {
        plan.silent_after =
            parse_number(name == "silent-after" ? value : item.substr(SILENT.size()));
        if (!plan.silent_after) {
            return mistake(item, SILENT_FORM);
        }
        return std::nullopt;
    }
    if (equals != std::string_view::npos && name == "stuck") {
        const auto stuck = parse_stuck_bit(value);
        if (!stuck) {
            return mistake(item, STUCK_FORM);
        }
        plan.stuck_bits.push_back(*stuck);
        return std::nullopt;
    }
    if (equals != std::string_view::npos && name == "never-ready") {
        const auto address = parse_flash_address(value);
        if (!address) {
            return mistake(item, NEVER_READY_FORM);
        }
        plan.never_ready_blocks.push_back(*address);
        return std::nullopt;
    }
    if (equals != std::string_view::npos && name == "seed") {
        const auto seed = parse_number(value);
        if (!seed) {
            return mistake(item);
        }
        plan.seed = *seed;
        return std::nullopt;
    }
    return mistake(item,
                   "unknown fault '" + std::string(item) +
                       "' (known: drop@, corrupt@, extra@, double@, drop~, corrupt~, board-..., "
                       "silent@, silent-after=, stuck=, never-ready=, seed=)");
}

} // namespace

bool FaultPlan::has_line_faults() const {
    const auto any = [](const StreamFaults& f) {
        return !f.drop_at.empty() || !f.corrupt_at.empty() || !f.extra_at.empty() ||
               !f.double_at.empty() || f.drop_rate > 0 || f.corrupt_rate > 0;
    };
    return any(from_pc) || any(from_board) || seed != 1;
}

void FaultPlan::apply_to(BoardConfig& config) const {
    config.stuck_flash_bits.insert(config.stuck_flash_bits.end(), stuck_bits.begin(),
                                   stuck_bits.end());
    config.never_ready_flash_blocks.insert(config.never_ready_flash_blocks.end(),
                                           never_ready_blocks.begin(), never_ready_blocks.end());
}

Result<FaultPlan> parse_fault_list(std::string_view text) {
    FaultPlan plan;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        if (auto reason = parse_item(text.substr(0, comma), plan)) {
            return Failure{*reason};
        }
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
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
    if (silent_after_ && pc_.sent >= *silent_after_) {
        ++board_.sent;
        ++board_.silenced;
        board_added_.reset();
        return false;
    }
    return pass(board_faults_, board_, value, board_added_);
}

bool LineFaults::pass(const StreamFaults& faults, Counts& counts, uint8_t& value,
                      std::optional<uint8_t>& added) {
    const uint64_t position = counts.sent++;
    added.reset();
    // Noise between two characters arrives whatever became of the one before it.
    if (faults.extra_at.count(position) != 0) {
        added = static_cast<uint8_t>(next_random());
        ++counts.added;
    }
    if (faults.drop_at.count(position) != 0 || happens(faults.drop_rate)) {
        ++counts.dropped;
        return false;
    }
    if (faults.corrupt_at.count(position) != 0 || happens(faults.corrupt_rate)) {
        // Flip at least one bit.
        value = static_cast<uint8_t>(value ^ (1 + next_random() % 255));
        ++counts.corrupted;
    }
    if (faults.double_at.count(position) != 0) {
        added = value;
        ++counts.added;
    }
    return true;
}

std::optional<uint8_t> LineFaults::take_added(std::optional<uint8_t>& added) {
    const std::optional<uint8_t> taken = added;
    added.reset();
    return taken;
}

bool LineFaults::happens(double rate) {
    if (rate <= 0) {
        return false;
    }
    // 53 random bits as a fraction in [0, 1).
    return static_cast<double>(next_random() >> 11) * 0x1.0p-53 < rate;
}

// splitmix64: small, fast and the same on every platform.
uint64_t LineFaults::next_random() {
    uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace boardsim

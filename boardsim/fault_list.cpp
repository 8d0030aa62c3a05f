/*
 * Turns the typed list into a FaultList, one comma-separated item at a time, and copies its FLASH
 * faults into a board configuration. Each item is split at its first '=' into a kind and a value,
 * and the value must parse completely and lie in range before anything is added. Parsing stops at
 * the first bad item, but the items before it stay in the caller's list.
 */
#include "boardsim/fault_list.h"

#include <charconv>

namespace boardsim {
namespace {

// One past the last FLASH byte, so an address equal to it is refused.
constexpr uint32_t FLASH_END = FLASH_BASE + FLASH_BANKS * FlashBank::BYTES;

// A whole decimal or 0x-prefixed hexadecimal number, nothing before or after it.
bool parse_number(std::string_view text, uint64_t& value) {
    // A bare "0x" is too short for the prefix test, so it is read as decimal, stops at the 'x' and
    // is refused.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters, as in "12k"; a value too big for 64 bits comes
    // back as an error.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool parse_flash_address(std::string_view text, uint32_t& address) {
    uint64_t value = 0;
    if (!parse_number(text, value) || value < FLASH_BASE || value >= FLASH_END) {
        return false;
    }
    address = static_cast<uint32_t>(value);
    return true;
}

// ADDRESS:BIT:LEVEL
bool parse_stuck_bit(std::string_view text, StuckFlashBit& stuck) {
    // In "0x70000010:3:0" the colons are at 10 and 12, so the bit is the one character at 11 and
    // the level starts at 13. A third colon would land in the level and fail there.
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    uint64_t bit = 0;
    uint64_t level = 0;
    if (!parse_flash_address(text.substr(0, first), stuck.address) ||
        !parse_number(text.substr(first + 1, second - first - 1), bit) || bit > 7 ||
        !parse_number(text.substr(second + 1), level) || level > 1) {
        return false;
    }
    stuck.bit = static_cast<unsigned>(bit);
    stuck.level = level == 1;
    return true;
}

bool parse_item(std::string_view item, FaultList& faults, std::string& error) {
    const size_t equals = item.find('=');
    const std::string_view kind = item.substr(0, equals);
    // Without '=' the whole item is the kind and the value is empty, which no parser accepts, so a
    // lone "stuck" gets the message showing its form.
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    if (kind == "stuck") {
        StuckFlashBit stuck{};
        if (parse_stuck_bit(value, stuck)) {
            faults.stuck_flash_bits.push_back(stuck);
            return true;
        }
        error = "a stuck FLASH bit is stuck=ADDRESS:BIT:LEVEL (a FLASH address 0x70000000-0x70FFFFFF, "
                "bit 0-7, level 0 or 1), not '" + std::string(item) + "'";
        return false;
    }
    if (kind == "never-ready") {
        uint32_t address = 0;
        if (parse_flash_address(value, address)) {
            faults.never_ready_flash_blocks.push_back(address);
            return true;
        }
        error = "a never-ready FLASH block is never-ready=ADDRESS (0x70000000-0x70FFFFFF), not '" + std::string(item) + "'";
        return false;
    }
    if (kind == "silent-after") {
        uint64_t count = 0;
        if (parse_number(value, count)) {
            // A repeated silent-after replaces the earlier count, whereas the other two kinds
            // accumulate.
            faults.silent_after = count;
            return true;
        }
        error = "a silent board is silent-after=BYTES, not '" + std::string(item) + "'";
        return false;
    }
    error = "unknown fault '" + std::string(item) + "' (known: stuck=, never-ready=, silent-after=)";
    return false;
}

} // namespace

// Appends to what the configuration already holds. silent_after is not passed on here, so the
// caller has to act on it.
void FaultList::apply_to(BoardConfig& config) const {
    config.stuck_flash_bits.insert(config.stuck_flash_bits.end(), stuck_flash_bits.begin(), stuck_flash_bits.end());
    config.never_ready_flash_blocks.insert(config.never_ready_flash_blocks.end(), never_ready_flash_blocks.begin(),
                                           never_ready_flash_blocks.end());
}

bool parse_fault_list(std::string_view text, FaultList& faults, std::string& error) {
    while (true) {
        const size_t comma = text.find(',');
        // An empty item is an unknown fault, so an empty list or a trailing comma is refused.
        if (!parse_item(text.substr(0, comma), faults, error)) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace boardsim

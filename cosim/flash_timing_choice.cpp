/*
 * Turns the user's timing text into a timing model. Plain words are compared whole, while a seeded
 * choice is split after its keyword and its number goes through parse_seed. What fits none of
 * these falls through to the one Failure at the end.
 */
#include "cosim/flash_timing_choice.h"

#include <charconv>
#include <string>

namespace cosim {
namespace {

constexpr std::string_view RANDOM = "random";

std::optional<uint64_t> parse_seed(std::string_view text) {
    int base = 10;
    // from_chars takes no 0x prefix itself. A bare "0x" keeps its prefix and fails as decimal at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Result<board::FlashTimingModel> parse_flash_timing(std::string_view text, uint64_t fault_seed) {
    board::FlashTimingModel model;
    if (text.empty() || text == "typical") {
        return model;
    }
    if (text == "worst") {
        model.mode = board::FlashTimingMode::Worst;
        return model;
    }
    if (text.substr(0, RANDOM.size()) == RANDOM) {
        const std::string_view rest = text.substr(RANDOM.size());
        std::optional<uint64_t> seed = fault_seed;
        // "random:0x10" leaves ":0x10" and gives seed 16; "randomly" and "random:" leave no seed
        // and are refused.
        if (!rest.empty()) {
            seed = rest[0] == ':' ? parse_seed(rest.substr(1)) : std::nullopt;
        }
        if (seed) {
            model.mode = board::FlashTimingMode::Random;
            model.seed = *seed;
            return model;
        }
    }
    return Failure{"the FLASH timing is typical, worst, random or random:SEED, not '" +
                   std::string(text) + "'"};
}

} // namespace cosim

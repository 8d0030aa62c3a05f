#include "support/nm_symbols.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_word(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_word_char);
}

bool is_lower_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

// A symbol's line is "ADDRESS TYPE NAME": lower-case hex digits, a one-letter type, a name of
// letters, digits and '_'. Every other line (an undefined symbol has no address) is passed over.
std::map<std::string, uint64_t> nm_symbols(const std::string& listing,
                                           bool drop_leading_underscore) {
    std::map<std::string, uint64_t> symbols;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view text(line);
        const size_t type_at = text.find(' ') + 1;
        if (type_at == 0 || text.size() < type_at + 3 || text[type_at + 1] != ' ') {
            continue;
        }
        const std::string_view address = text.substr(0, type_at - 1);
        std::string_view name = text.substr(type_at + 2);
        if (!is_lower_hex(address) || !is_word_char(text[type_at]) || !is_word(name)) {
            continue;
        }
        if (drop_leading_underscore && name.size() > 1 && name.front() == '_') {
            name.remove_prefix(1);
        }
        symbols[std::string(name)] = std::stoull(std::string(address), nullptr, 16);
    }
    return symbols;
}

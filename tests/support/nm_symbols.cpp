#include "support/nm_symbols.h"

#include <regex>
#include <sstream>

std::map<std::string, uint64_t> nm_symbols(const std::string& listing,
                                           bool drop_leading_underscore) {
    const std::regex symbol(drop_leading_underscore ? R"(^([0-9a-f]+) \w _?(\w+)$)"
                                                    : R"(^([0-9a-f]+) \w (\w+)$)");
    std::map<std::string, uint64_t> symbols;
    std::istringstream lines(listing);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, symbol)) {
            symbols[match[2]] = std::stoull(match[1], nullptr, 16);
        }
    }
    return symbols;
}

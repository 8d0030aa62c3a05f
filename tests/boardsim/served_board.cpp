/*
 * Starts boardsim for a test and takes the address it serves on from its first line of output; it
 * also makes repeatable test data.
 */
#include "served_board.h"

#include <chrono>
#include <string_view>

namespace {

constexpr auto ADDRESS_WAIT =
    std::chrono::seconds(10); // until boardsim has printed where it serves
constexpr std::string_view SERVES_ON = " on ";

} // namespace

std::vector<uint8_t> seeded_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. Seed 5
        // makes x 1222621274, whose bits 16 to 23 give 0xDF as the first byte.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

std::vector<std::string> boardsim_command(const std::vector<std::string>& args) {
    std::vector<std::string> command{std::string(BOARDSIM_PROGRAM)};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Served::Served(const std::vector<std::string>& args) : process(boardsim_command(args)) {
    const auto line = process.read_line(ADDRESS_WAIT);
    if (line && line->find(SERVES_ON) != std::string::npos) {
        address = line->substr(line->find(SERVES_ON) + SERVES_ON.size());
    }
}

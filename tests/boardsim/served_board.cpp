#include "served_board.h"

#include <chrono>
#include <string_view>

namespace {

constexpr auto READY = std::chrono::seconds(10); // until boardsim has printed where it serves
constexpr std::string_view SERVES_ON = " on ";

} // namespace

std::vector<std::string> boardsim_command(const std::vector<std::string>& args) {
    std::vector<std::string> command{std::string(BOARDSIM_PROGRAM)};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Served::Served(const std::vector<std::string>& args) : process(boardsim_command(args)) {
    const auto line = process.read_line(READY);
    if (line && line->find(SERVES_ON) != std::string::npos) {
        address = line->substr(line->find(SERVES_ON) + SERVES_ON.size());
    }
}

#include "cosim/fault_help.h"

#include "cosim/line_faults.h"

#include <string_view>
#include <vector>

namespace cosim {
namespace {

// The layout of download's help on the --sim options, which is written to 89 columns.
constexpr size_t SPELLING_COLUMN = 6;
constexpr size_t HELP_COLUMN = 33;
constexpr size_t WIDTH = 89;

constexpr std::string_view BOARD_SIDE_HELP = "the same for the bytes the board sends";

// Appends `words` to the line `out` ends in, separated by spaces; a word that would pass WIDTH
// starts a new line at `indent`.
void fill(std::string& out, const std::vector<std::string>& words, size_t indent) {
    size_t column = out.size() - (out.rfind('\n') + 1);
    bool line_empty = true;
    for (const std::string& word : words) {
        if (!line_empty && column + 1 + word.size() > WIDTH) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
    }
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        words.emplace_back(text.substr(0, space));
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    return words;
}

// One entry: the spellings, separated by commas, and the help beside them, or below them when
// they reach into its column.
void entry(std::string& out, std::vector<std::string> spellings, std::string_view help) {
    for (size_t i = 0; i + 1 < spellings.size(); ++i) {
        spellings[i] += ',';
    }
    const size_t start = out.size();
    out += std::string(SPELLING_COLUMN, ' ');
    fill(out, spellings, SPELLING_COLUMN);
    const size_t used = out.size() - start;
    if (out.find('\n', start) == std::string::npos && used < HELP_COLUMN) {
        out += std::string(HELP_COLUMN - used, ' ');
    } else {
        out += '\n' + std::string(HELP_COLUMN, ' ');
    }
    fill(out, words_of(help), HELP_COLUMN);
    out += '\n';
}

} // namespace

std::string sim_fault_help() {
    std::string out;
    std::vector<std::string> spellings;
    std::vector<std::string> board_side;
    const std::span<const FaultKind> kinds = fault_kinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        const FaultKind& kind = kinds[i];
        const FaultKind* next = i + 1 < kinds.size() ? &kinds[i + 1] : nullptr;
        if (!kind.help.empty()) {
            const std::string spelling = std::string(kind.name) + std::string(kind.value);
            spellings.push_back(spelling);
            if (kind.board_side_too) {
                board_side.push_back(std::string(BOARD_SIDE) + spelling);
            }
            if (!next || next->help != kind.help) {
                entry(out, spellings, kind.help);
                spellings.clear();
            }
        }
        if (!board_side.empty() && (!next || !next->board_side_too)) {
            entry(out, board_side, BOARD_SIDE_HELP);
            board_side.clear();
        }
    }
    return out;
}

} // namespace cosim

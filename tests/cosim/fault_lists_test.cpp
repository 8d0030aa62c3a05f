// The lists of fault kinds outside the table (cosim/line_faults.cpp): download's help made from
// it, and the ones that cannot be made from it: the manual pages and the bash completion, which
// are not C++, and boardsim's help, which tells its few faults in its own words and order. Each
// must offer exactly the kinds the table says its program offers, so that a new kind cannot be
// left out of one, nor a kind left behind in one.
#include "cosim/fault_help.h"
#include "cosim/line_faults.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace cosim {
namespace {

using namespace std::chrono_literals;

// The spellings the table says `road`'s program offers, with what follows each when `values`.
std::set<std::string> offered(FaultRoad road, bool values) {
    std::set<std::string> spellings;
    for (const FaultKind& kind : fault_kinds()) {
        const bool offers =
            road == FaultRoad::Sim ? !kind.help.empty() : kind.boardsim == OnBoardsim::Offered;
        if (!offers) {
            continue;
        }
        const std::string spelling =
            std::string(kind.name) + (values ? std::string(kind.value) : "");
        spellings.insert(spelling);
        if (kind.board_side_too) {
            spellings.insert(std::string(BOARD_SIDE) + spelling);
        }
    }
    return spellings;
}

// Every match of the first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        found.insert((*it)[1]);
    }
    return found;
}

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// The fault names a manual page gives in the entry of `option` (up to the next option or section),
// where each is set in bold: *drop@*_N_.
std::set<std::string> manual_page_kinds(const std::string& page, const std::string& option) {
    const std::string text = source_file("docs/man/" + page);
    const size_t start = text.find("\n" + option);
    EXPECT_NE(start, std::string::npos) << page << ": " << option;
    const size_t next_line = text.find('\n', start + 1);
    const std::regex next_entry("\n(\\*--|# )");
    std::smatch end;
    std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(next_line), text.end(), end,
                      next_entry);
    const std::string entry = text.substr(next_line, static_cast<size_t>(end.position(0)));
    return matches(entry, "\\*([a-z][a-z-]*[@~=])\\*");
}

// What the bash completion offers after `line`, with the option in front of each answer removed.
std::set<std::string> completion_kinds(const std::string& function, const std::string& line) {
    ChildProcess bash({"bash", "-c",
                       "source \"$0\" && COMP_WORDBREAKS=$' \\t\\n' && COMP_LINE=\"$1\" && "
                       "COMP_POINT=${#COMP_LINE} && \"$2\" && printf '%s\\n' \"${COMPREPLY[@]}\"",
                       std::string(KIT_SOURCE_DIR) + "/completion/boardkit.bash", line, function});
    EXPECT_EQ(bash.wait(10s), 0) << bash.output();
    const std::string option = line.substr(line.rfind(' ') + 1);
    return matches(bash.output(), "(?:^|\n)" + option + "([^\n]+)");
}

TEST(FaultLists, ManualPagesCompletionAndBoardsimHelpOfferTheTablesKinds) {
    const std::set<std::string> sim = offered(FaultRoad::Sim, false);
    const std::set<std::string> boardsim = offered(FaultRoad::Boardsim, false);
    EXPECT_EQ(manual_page_kinds("download.1.scd", "*--sim-fault*"), sim);
    EXPECT_EQ(manual_page_kinds("boardsim.1.scd", "*--fault*"), boardsim);
    EXPECT_EQ(completion_kinds("_boardkit_download", "download --sim-fault="), sim);
    EXPECT_EQ(completion_kinds("_boardkit_boardsim", "boardsim --fault="), boardsim);

    ChildProcess help({BOARDSIM_PROGRAM, "--help"});
    ASSERT_EQ(help.wait(10s), 0);
    const std::string usage = help.output();
    const size_t entry = usage.find("  --fault=LIST");
    ASSERT_NE(entry, std::string::npos) << usage;
    const std::string fault_entry =
        usage.substr(entry + 14, usage.find("\n  --", entry) - entry - 14);
    EXPECT_EQ(matches(fault_entry, "([a-z][a-z-]*[@~=])[A-Z]"), boardsim) << fault_entry;
}

// download's help gives every spelling it offers with its value, in the column at the left, and
// what each does beside or below it, within the 89 columns of the help around it.
TEST(FaultLists, DownloadsHelpTellsEachKindItOffersInItsColumns) {
    const std::string help = sim_fault_help();
    std::set<std::string> spellings;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 89u);
        ASSERT_TRUE(line.starts_with("      "));
        if (line.starts_with(std::string(33, ' '))) {
            continue;
        }
        const size_t gap = line.find("  ", 6);
        for (const std::string& spelling : matches(line.substr(6, gap - 6), "([^ ,]+)")) {
            EXPECT_TRUE(spellings.insert(spelling).second) << spelling << " told twice";
        }
        if (gap != std::string::npos) {
            EXPECT_EQ(line.find_first_not_of(' ', gap), 33u) << "the help starts in its column";
        }
    }
    EXPECT_EQ(spellings, offered(FaultRoad::Sim, true));
    const std::string flowed = std::regex_replace(help, std::regex("\n {33}"), " ");
    for (const FaultKind& kind : fault_kinds()) {
        EXPECT_NE(flowed.find(kind.help), std::string::npos) << kind.name;
    }
}

} // namespace
} // namespace cosim

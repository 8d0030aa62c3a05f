#include "cosim/lamp_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cosim {
namespace {

// What a display wrote, read back from a temporary file.
struct Captured {
    std::FILE* file = std::tmpfile();
    TextStream stream{file};
    ~Captured() { std::fclose(file); }
    std::string text() {
        std::fflush(file);
        std::string out(static_cast<size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        out.resize(std::fread(out.data(), 1, out.size(), file));
        return out;
    }
};

TEST(LampDisplay, ShowsEachChangeAsARowOfLampsWithItsTime) {
    Captured out;
    LampDisplay display(out.stream);
    display.lamps_changed(0x09, board::milliseconds(250));
    display.lamps_changed(0x80, board::milliseconds(1500));
    display.lamps_changed(0x00, board::seconds(2));
    display.finish();
    EXPECT_EQ(out.text(), "0.250000 s  [*..*....] 0x09\n"
                          "1.500000 s  [.......*] 0x80\n"
                          "2.000000 s  [........] 0x00\n");
    EXPECT_EQ(display.changes(), 3u);
}

// Fast blinking: four rows a simulated second, the rest folded into a count that is told, with
// the lamps they left, when the next second's first change comes or the display ends.
TEST(LampDisplay, FoldsChangesBeyondFourASecondIntoACount) {
    Captured out;
    LampDisplay display(out.stream);
    for (unsigned i = 0; i < 10; ++i) {
        display.lamps_changed(i % 2 ? 0x01 : 0x02, board::milliseconds(100 * i));
    }
    display.lamps_changed(0x03, board::milliseconds(1000));
    for (unsigned i = 0; i < 6; ++i) {
        display.lamps_changed(i % 2 ? 0x04 : 0x08, board::milliseconds(1100 + 100 * i));
    }
    // One change beyond the four is shown by its row alone, not as "... 1 changes".
    for (unsigned i = 0; i < 5; ++i) {
        display.lamps_changed(i % 2 ? 0x10 : 0x20, board::milliseconds(2000 + 100 * i));
    }
    display.finish();
    EXPECT_EQ(out.text(), "0.000000 s  [.*......] 0x02\n"
                          "0.100000 s  [*.......] 0x01\n"
                          "0.200000 s  [.*......] 0x02\n"
                          "0.300000 s  [*.......] 0x01\n"
                          "... 6 changes\n"
                          "0.900000 s  [*.......] 0x01\n"
                          "1.000000 s  [**......] 0x03\n"
                          "1.100000 s  [...*....] 0x08\n"
                          "1.200000 s  [..*.....] 0x04\n"
                          "1.300000 s  [...*....] 0x08\n"
                          "... 3 changes\n"
                          "1.600000 s  [..*.....] 0x04\n"
                          "2.000000 s  [.....*..] 0x20\n"
                          "2.100000 s  [....*...] 0x10\n"
                          "2.200000 s  [.....*..] 0x20\n"
                          "2.300000 s  [....*...] 0x10\n"
                          "2.400000 s  [.....*..] 0x20\n");
    EXPECT_EQ(display.changes(), 22u);
}

TEST(LampDisplay, RowsStartOnALineOfTheirOwnInASharedStream) {
    Captured out;
    LampDisplay display(out.stream);
    std::fputs("hel", out.file);
    out.stream.mid_line = true;
    display.lamps_changed(0x01, 0);
    EXPECT_EQ(out.text(), "hel\n0.000000 s  [*.......] 0x01\n");
    EXPECT_FALSE(out.stream.mid_line);
}

} // namespace
} // namespace cosim

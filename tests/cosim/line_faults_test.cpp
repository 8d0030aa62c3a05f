/*
 * Checks the way from a fault list's text to its effect on single bytes. parse_fault_list makes a
 * FaultPlan, under rules that depend on the FaultRoad, and a LineFaults built from the plan then
 * decides the fate of each byte passed through it. The two directions keep their own positions and
 * counts, but silence links them: bytes sent by the PC decide when the board is no longer heard.
 * Since a LineFaults carries this state from call to call, the order of the calls is part of each
 * test.
 */
#include "cosim/line_faults.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace cosim {
namespace {

// Reads a list that is expected to be sound. EXPECT does not end the test, so a failed parse gives
// an empty plan instead of dereferencing a Result without a value.
FaultPlan parse(const std::string& text) {
    const Result<FaultPlan> plan = parse_fault_list(text, FaultRoad::Sim);
    EXPECT_TRUE(plan) << text << ": " << plan.reason();
    return plan ? *plan : FaultPlan{};
}

// Used on both roads: Sim takes it whole, while Boardsim refuses it because of its drop, corrupt
// and seed items.
constexpr const char* MIXED_LIST =
    "drop@1234,corrupt@0x10,corrupt~0.001,board-drop@3,board-corrupt~1,"
    "silent@300000,stuck=0x70000010:3:0,stuck=0x70FFFFFF:7:1,never-ready=0x70020000,seed=7";

TEST(LineFaults, ListsAreReadItemByItem) {
    const FaultPlan plan = parse(MIXED_LIST);
    EXPECT_EQ(plan.from_pc.drop_at, std::set<uint64_t>{1234});
    EXPECT_EQ(plan.from_pc.corrupt_at, std::set<uint64_t>{16});
    EXPECT_EQ(plan.from_pc.corrupt_rate, 0.001);
    EXPECT_EQ(plan.from_board.drop_at, std::set<uint64_t>{3});
    EXPECT_EQ(plan.from_board.corrupt_rate, 1.0);
    EXPECT_EQ(plan.silent_after, 300000u);
    // ASSERT, because the lines below index both elements.
    ASSERT_EQ(plan.stuck_bits.size(), 2u);
    EXPECT_EQ(plan.stuck_bits[0].address, 0x70000010u);
    EXPECT_EQ(plan.stuck_bits[0].bit, 3u);
    EXPECT_FALSE(plan.stuck_bits[0].level);
    // This item has the highest address and bit accepted; 0x71000000 and bit 8 are among the
    // mistakes below.
    EXPECT_TRUE(plan.stuck_bits[1].level);
    EXPECT_EQ(plan.never_ready_blocks, std::vector<uint32_t>{0x70020000});
    EXPECT_EQ(plan.seed, 7u);
    EXPECT_TRUE(parse("").from_pc.drop_at.empty());
    // The other spelling of silent@, setting the same field.
    EXPECT_EQ(parse("silent-after=4096").silent_after, 4096u);
}

// boardsim serves a real host's line: it applies the board's own faults and refuses the line's,
// even the ones that would change nothing, rather than take them and do nothing.
TEST(LineFaults, BoardsimTakesTheBoardsFaultsAndRefusesTheLines) {
    // One line fault is enough to refuse a whole list, as the last case shows, where the stuck bit
    // alone would be taken.
    for (const char* line : {MIXED_LIST, "double@7", "extra@0", "board-corrupt@2", "seed=1",
                             "drop~0", "stuck=0x70000010:3:0,corrupt~0"}) {
        const Result<FaultPlan> plan = parse_fault_list(line, FaultRoad::Boardsim);
        EXPECT_FALSE(plan) << line;
        EXPECT_EQ(plan.reason(),
                  "faults of the line itself (drop, corrupt, seed) belong to download --sim-fault")
            << line;
    }
    // A mistake anywhere in the list is told before the refusal.
    EXPECT_NE(parse_fault_list("drop@3,melt", FaultRoad::Boardsim).reason().find("'melt'"),
              std::string::npos);

    // The accepted list is handed to the next call as the plan to build on, so stuck bits and
    // blocks accumulate while silent_after, a single value, goes from 5 to 9.
    const Result<FaultPlan> first = parse_fault_list(
        "stuck=0x70000010:3:0,never-ready=0x70020000,silent@5", FaultRoad::Boardsim);
    ASSERT_TRUE(first) << first.reason();
    // A second list adds to the first; its silence replaces the earlier one.
    const Result<FaultPlan> both =
        parse_fault_list("stuck=0x70000020:1:1,silent-after=9", FaultRoad::Boardsim, *first);
    ASSERT_TRUE(both) << both.reason();
    ASSERT_EQ(both->stuck_bits.size(), 2u);
    EXPECT_EQ(both->stuck_bits[1].address, 0x70000020u);
    EXPECT_EQ(both->never_ready_blocks, std::vector<uint32_t>{0x70020000});
    EXPECT_EQ(both->silent_after, 9u);
}

TEST(LineFaults, MistakesNameTheItem) {
    // Several cases sit right at a limit: 0x6FFFFFFF and 0x71000000 enclose the accepted
    // addresses, and bit 8 follows the last one, 7. Others join parts that are valid only
    // elsewhere: extra takes a position but no rate, and silent has no board- form. An empty item
    // between commas is a mistake, although an entirely empty list is not.
    const char* const wrong[] = {
        "drop",
        "drop@",
        "drop@12x",
        "corrupt~1.5",
        "corrupt~-0.1",
        "shout@3",
        "silent@",
        "stuck=0x70000000:8:0",
        "stuck=0x6FFFFFFF:0:0",
        "stuck=0x71000000:0:0",
        "stuck=0x70000000:1:2",
        "stuck=0x70000000:1",
        "never-ready=12",
        "seed=x",
        "board-silent@3",
        "drop@1,,drop@2",
        "silent-after=-1",
        "silent-after=12 ",
        "frozen=1",
        "stuck=0x70000010:3:0:1",
        "melt",
        "extra~0.1",
        "double@",
        "board-extra@x",
    };
    for (const char* text : wrong) {
        const Result<FaultPlan> plan = parse_fault_list(text, FaultRoad::Sim);
        EXPECT_FALSE(plan) << text;
        EXPECT_NE(plan.reason().find("cannot use the fault '"), std::string::npos)
            << text << ": " << plan.reason();
    }
}

// What each byte of a stream becomes: its value, or -1 when it is lost.
std::vector<int> fates(LineFaults& faults, bool from_pc, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        // Set anew for each byte, since the pass functions change it in place when they corrupt.
        uint8_t value = 0x55;
        // Each call also moves that direction's position on by one, so a later call to fates
        // continues the stream where this one stopped.
        const bool arrived = from_pc ? faults.pass_from_pc(value) : faults.pass_from_board(value);
        out.push_back(arrived ? value : -1);
    }
    return out;
}

TEST(LineFaults, PositionsHitExactlyTheirBytesInTheirOwnStream) {
    // Positions count from 0: drop@1 takes the second byte and corrupt@3 the fourth.
    LineFaults faults(parse("drop@1,corrupt@3,board-drop@0"));
    const std::vector<int> pc = fates(faults, true, 5);
    EXPECT_EQ(pc[0], 0x55);
    EXPECT_EQ(pc[1], -1);
    EXPECT_EQ(pc[2], 0x55);
    // What a corrupted byte becomes is left open; it must only arrive and differ from what was
    // sent.
    EXPECT_NE(pc[3], 0x55);
    EXPECT_NE(pc[3], -1);
    EXPECT_EQ(pc[4], 0x55);
    // Five bytes have already come from the PC, yet board-drop@0 still hits the board's first
    // byte, so the streams are counted apart.
    EXPECT_EQ(fates(faults, false, 2), (std::vector<int>{-1, 0x55}));
    EXPECT_EQ(faults.from_pc().dropped, 1u);
    EXPECT_EQ(faults.from_pc().corrupted, 1u);
    EXPECT_EQ(faults.from_board().dropped, 1u);
}

// A byte the line adds reaches the far end right behind the one it follows; the others pass alone.
TEST(LineFaults, ExtraAndDoubledBytesFollowTheirPositionInTheirOwnStream) {
    const FaultPlan plan = parse("extra@1,double@2,board-double@0,drop@3,extra@3");
    EXPECT_EQ(plan.from_pc.extra_at, (std::set<uint64_t>{1, 3}));
    EXPECT_EQ(plan.from_pc.double_at, std::set<uint64_t>{2});
    EXPECT_EQ(plan.from_board.double_at, std::set<uint64_t>{0});

    LineFaults faults(plan);
    struct Fate {
        int value; // -1: lost
        std::optional<uint8_t> added;
    };
    std::vector<Fate> pc;
    for (const uint8_t sent : std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14}) {
        uint8_t value = sent;
        const bool arrived = faults.pass_from_pc(value);
        // Asked after the byte itself has passed, and before the next one. Asking takes the added
        // byte away, so the second call below must find nothing.
        pc.push_back({arrived ? value : -1, faults.added_from_pc()});
        EXPECT_FALSE(faults.added_from_pc()) << "taken once";
    }
    EXPECT_EQ(pc[0].value, 0x10);
    EXPECT_FALSE(pc[0].added);
    EXPECT_EQ(pc[1].value, 0x11);
    EXPECT_TRUE(pc[1].added) << "noise after byte 1";
    EXPECT_EQ(pc[2].value, 0x12);
    // A doubled byte must equal the one sent, whereas for noise only its presence is checked.
    EXPECT_EQ(pc[2].added, 0x12) << "byte 2 twice";
    EXPECT_EQ(pc[3].value, -1);
    EXPECT_TRUE(pc[3].added) << "the noise comes even when the byte before it is lost";
    EXPECT_EQ(pc[4].value, 0x14);
    EXPECT_FALSE(pc[4].added);
    // The noise after bytes 1 and 3 and the second copy of byte 2.
    EXPECT_EQ(faults.from_pc().added, 3u);

    uint8_t value = 0x55;
    EXPECT_TRUE(faults.pass_from_board(value));
    EXPECT_EQ(faults.added_from_board(), 0x55);
    EXPECT_TRUE(faults.pass_from_board(value));
    EXPECT_FALSE(faults.added_from_board());
    EXPECT_EQ(faults.from_board().added, 1u);
}

TEST(LineFaults, SilentBoardIsNotHeardOnceThePcHasSentEnough) {
    LineFaults faults(parse("silent@2"));
    // Heard, because the PC has sent nothing yet; the two bytes passed next reach the limit of
    // silent@2.
    EXPECT_EQ(fates(faults, false, 1), std::vector<int>{0x55});
    fates(faults, true, 2);
    EXPECT_EQ(fates(faults, false, 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(faults.from_board().silenced, 3u);
}

TEST(LineFaults, RatesFollowTheSeed) {
    auto run = [](const std::string& text) {
        // Built afresh for each run, so that positions and the random sequence start over;
        // otherwise equal seeds could not be compared.
        LineFaults faults(parse(text));
        return fates(faults, true, 10000);
    };
    const std::vector<int> first = run("drop~0.1,corrupt~0.1,seed=3");
    EXPECT_EQ(run("drop~0.1,corrupt~0.1,seed=3"), first) << "the same seed, the same run";
    EXPECT_NE(run("drop~0.1,corrupt~0.1,seed=4"), first);
    const auto lost = std::count(first.begin(), first.end(), -1);
    const auto damaged =
        std::count_if(first.begin(), first.end(), [](int v) { return v != -1 && v != 0x55; });
    // About 1000 of the 10000 bytes are expected to be lost, with a standard deviation of 30, so
    // the margin of 200 leaves room for a change in the random sequence.
    EXPECT_GT(lost, 800);
    EXPECT_LT(lost, 1200);
    EXPECT_GT(damaged, 700); // 10 % of the 90 % that were not lost
    EXPECT_LT(damaged, 1100);
    // A rate of 0 is valid on this road and must leave every byte as it was.
    EXPECT_EQ(run("corrupt~0"), std::vector<int>(10000, 0x55));
}

} // namespace
} // namespace cosim

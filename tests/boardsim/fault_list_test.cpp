/*
 * Checks how parse_fault_list turns a comma-separated text into the fields of a FaultList. One
 * test passes a single list that mixes the kinds and compares the parsed values; the other passes
 * bad lists one by one, each with a fresh result and error text, and wants a refusal with a
 * message.
 */
#include "boardsim/fault_list.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using boardsim::FaultList;
using boardsim::parse_fault_list;

TEST(FaultList, ReadsEveryKindInHexOrDecimalAndKeepsRepeats) {
    FaultList faults;
    std::string error;
    ASSERT_TRUE(parse_fault_list("stuck=0x70000010:3:0,never-ready=0x70020000,stuck=1887436800:7:1,"
                                 "never-ready=0x70FFFFFF,silent-after=4096",
                                 faults, error))
        << error;
    ASSERT_EQ(faults.stuck_flash_bits.size(), 2u);
    const auto& first = faults.stuck_flash_bits[0];
    const auto& second = faults.stuck_flash_bits[1];
    EXPECT_EQ(std::tie(first.address, first.bit, first.level), std::make_tuple(0x70000010u, 3u, false));
    // Decimal 1887436800 is 0x70800000.
    EXPECT_EQ(std::tie(second.address, second.bit, second.level), std::make_tuple(0x70800000u, 7u, true));
    EXPECT_EQ(faults.never_ready_flash_blocks, (std::vector<uint32_t>{0x70020000, 0x70FFFFFF}));
    EXPECT_EQ(faults.silent_after, 4096u);
}

TEST(FaultList, RefusesItemsOutsideTheFlashOrMalformed) {
    // 0x6FFFFFFF and 0x71000000 lie just beyond either end of the accepted addresses; 0x70FFFFFF
    // passes in the test above. An empty text and a trailing comma are refused too.
    for (const char* text : {"", "stuck=0x70000010:3", "stuck=0x70000010:3:2", "stuck=0x6FFFFFFF:0:0",
                             "stuck=0x71000000:0:0", "stuck=0x70000010:3:0:1", "never-ready=", "never-ready=0x7000000g",
                             "silent-after=-1", "silent-after=12 ", "stuck=0x70000010:3:0,", "frozen=1"}) {
        SCOPED_TRACE(text);
        FaultList faults;
        std::string error;
        EXPECT_FALSE(parse_fault_list(text, faults, error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace

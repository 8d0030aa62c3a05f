/*
 * Checks that the boot_code table equals the built binary byte for byte, and that a second build
 * gives the same bytes.
 */
#include "bootcode/boot_code.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> table_bytes() {
    return {boot_code, boot_code + boot_code_size};
}

TEST(BootImage, TableIsTheBuiltImageByteForByte) {
    EXPECT_EQ(table_bytes(), read_file(KIT_BOOT_CODE_BIN));
}

TEST(BootImage, TwoBuildsGiveTheSameBytes) {
    EXPECT_EQ(read_file(KIT_BOOT_CODE_SECOND_BIN), read_file(KIT_BOOT_CODE_BIN));
}

} // namespace

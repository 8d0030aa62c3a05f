/*
 * Runs serput on a temporary data file and pairs the stream it wrote with the checksum found in
 * its printed output; a second helper overwrites the length of a stream already made.
 */
#include "serput_stream.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

SerputStream framed_by_serput(const std::vector<uint8_t>& data) {
    using namespace std::chrono_literals;
    TempDir dir;
    write_file(dir.file("data.bin"), data);
    ChildProcess serput({SERPUT_PATH, dir.file("data.bin").string(), "/0",
                         "/f:" + dir.file("stream.bin").string()});
    EXPECT_EQ(serput.wait(10s), std::optional<int>(0)) << serput.output();
    std::smatch match;
    const std::regex checksum("checksum:0x([0-9a-f]+)");
    EXPECT_TRUE(std::regex_search(serput.output(), match, checksum)) << serput.output();
    // With no match the checksum is 0, beside the failure already recorded.
    return {read_file(dir.file("stream.bin")),
            match.empty() ? 0u : static_cast<unsigned>(std::stoul(match[1], nullptr, 16))};
}

void set_length_field(std::vector<uint8_t>& stream, uint32_t length) {
    for (unsigned i = 0; i < 4; ++i) {
        // Low byte first: 0x0C00 becomes 00 0C 00 00. The stream must already hold four bytes.
        stream[i] = static_cast<uint8_t>(length >> (8 * i));
    }
}

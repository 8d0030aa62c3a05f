// The real second stage on the simulated board, loaded by the real boot program: frames whose
// sums are sound but whose chunks are not (what no line fault makes, only a wrong host) are
// refused with REPLY_BAD_SUM and leave the stage running and the FLASH untouched; a sound frame
// after them is programmed.
#include "booted_board.h"

#include "download/frame_packer.h"
#include "protocol/packed_frames.h"
#include "stage/stage_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bootcode_test {
namespace {

// Long enough for the stage's quiet wait before it refuses a frame.
constexpr VirtualTime STAGE_WAIT = board::milliseconds(500);

// A frame with sound sums around whatever chunks it is given.
std::string frame(uint8_t sequence, const std::vector<uint8_t>& chunks,
                  const std::vector<uint8_t>& decoded) {
    const auto size = static_cast<uint32_t>(chunks.size());
    std::string bytes = {static_cast<char>(FRAME_MARK), static_cast<char>(sequence),
                         static_cast<char>(size),       static_cast<char>(size >> 8),
                         static_cast<char>(~size),      static_cast<char>(~size >> 8)};
    bytes.append(chunks.begin(), chunks.end());
    return bytes + le32(frame_sum(sequence, chunks.data(), size)) +
           le32(decoded_sum(decoded.data(), static_cast<uint32_t>(decoded.size())));
}

std::vector<uint8_t> bytes_of(std::initializer_list<int> values, size_t pad_to = 0, int pad = 0) {
    std::vector<uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    bytes.resize(std::max(bytes.size(), pad_to), static_cast<uint8_t>(pad));
    return bytes;
}

struct BadChunks {
    const char* name;
    std::vector<uint8_t> chunks;
};

std::vector<BadChunks> bad_chunks() {
    const uint32_t last = FRAME_LENGTH - 1;
    const auto hi = static_cast<int>(0xE0 | last >> 16);
    const auto mid = static_cast<int>(last >> 8 & 0xFF);
    const auto lo = static_cast<int>(last & 0xFF);
    return {
        {"no chunks", {}},
        {"a control byte that is none", bytes_of({0x03, 0, 0})},
        {"stored, longer than the frame", bytes_of({0x01, 0xFF, 0xFF}, 64, 0x55)},
        {"stored, longer than what follows", bytes_of({0x01, 0x1B, 0xFF}, 40, 0x55)},
        {"LZMA without properties", bytes_of({0x80, mid, lo, 0, 40}, 45, 0)},
        {"properties past the decoder's room", bytes_of({hi, mid, lo, 0, 40, 225}, 46, 0)},
        // A coder that asks for matches far in front of the FLASH: all ones make every
        // decision a one.
        {"matches from nowhere", bytes_of({hi, mid, lo, 0x03, 0xFF, 108, 0}, 1030, 0xFF)},
        {"a coder that runs out", bytes_of({hi, mid, lo, 0, 9, 108, 0}, 16, 0x5A)},
    };
}

TEST(SecondStage, RefusesUndecodableFramesAndProgramsTheSoundOneAfterThem) {
    BootedBoard booted(board::BUS_PINS_32);
    ASSERT_TRUE(booted.ready());
    const std::vector<uint8_t> stage(stage_code, stage_code + stage_code_size);
    const std::string load = range(CMD_RUN_STAGE, 0, static_cast<uint32_t>(stage.size())) +
                             std::string(stage.begin(), stage.end()) +
                             le32(stage_sum(stage.data(), static_cast<uint32_t>(stage.size())));
    booted.host().send(load);
    ASSERT_EQ(booted.answers_within(BIT_TIME_9600 * 10 * load.size() + ANSWER_WAIT),
              std::string(1, STAGE_PROMPT));
    booted.host().send(range(CMD_PACKED_WRITE, 0, FRAME_LENGTH));
    ASSERT_EQ(booted.answers_within(STAGE_WAIT), std::string(1, REPLY_ERASED));

    const std::vector<uint8_t> image = test_image(FRAME_LENGTH);
    for (const BadChunks& bad : bad_chunks()) {
        SCOPED_TRACE(bad.name);
        const std::string sending = frame(0, bad.chunks, image);
        booted.host().send(sending);
        const std::string refused = {static_cast<char>(REPLY_BAD_SUM), 0};
        EXPECT_EQ(booted.answers_within(BIT_TIME_9600 * 10 * sending.size() + STAGE_WAIT), refused);
        ASSERT_FALSE(booted.board().fault()) << booted.board().fault()->describe();
    }

    Result<FramePacker> packer = FramePacker::start(image, 0);
    ASSERT_TRUE(packer) << packer.reason();
    const Result<std::vector<uint8_t>> chunks = packer->pack(image);
    ASSERT_TRUE(chunks) << chunks.reason();
    const std::string sound = frame(0, *chunks, image);
    booted.host().send(sound);
    const std::string programmed = {static_cast<char>(REPLY_BLOCK_DONE), 0,
                                    static_cast<char>(REPLY_COMPLETE),
                                    static_cast<char>(STAGE_PROMPT)};
    EXPECT_EQ(booted.answers_within(BIT_TIME_9600 * 10 * sound.size() + STAGE_WAIT), programmed);
    const std::span<const uint8_t> flash = booted.board().flash_bank(0).bytes();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    booted.host().send(std::string(1, CMD_STAGE_END));
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?");
}

} // namespace
} // namespace bootcode_test

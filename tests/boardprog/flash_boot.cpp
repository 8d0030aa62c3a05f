/*
 * Runs Sectfill on a copy of a program and puts the resulting image into a new board's FLASH. A
 * failure in either step fails the test and returns an empty vector or null, which callers must
 * check.
 */
#include "flash_boot.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

std::vector<uint8_t> sectfill_image(const std::string& exe) {
    TempDir dir;
    std::filesystem::copy_file(exe, dir.file("program.exe"));
    ChildProcess sectfill({SECTFILL_PATH, "/nologo", dir.file("program.exe").string()});
    // No exit within 10 s counts as a refusal too.
    if (sectfill.wait(10s) != std::optional<int>(0)) {
        ADD_FAILURE() << "Sectfill refused " << exe << ": " << sectfill.output();
        return {};
    }
    return read_file(dir.file("program.img"));
}

std::unique_ptr<board::Board> board_booting(const std::vector<uint8_t>& image,
                                            uint32_t bus_width_pins) {
    board::BoardConfig config;
    config.boot = board::BootMode::Flash;
    config.bus_width_pins = bus_width_pins;
    std::string error;
    auto board = board::Board::create(config, error);
    if (!board) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    // Written straight into the bank's bytes, so the image must fit bank 0.
    std::copy(image.begin(), image.end(), board->flash_bank(0).raw_bytes().begin());
    return board;
}

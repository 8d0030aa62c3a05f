// board_io.h's helpers in a program booted from FLASH, on either FLASH bus: delay_us waits the
// microseconds it is given at the board's clock, whatever the bus makes a round of its loop cost,
// and uart_try_receive finds nothing until a byte has arrived, then that byte.

#include "flash_boot.h"
#include "support/board_harness.h"
#include "support/lamp_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

using namespace board;
using Outcome = BoardHarness::Outcome;

// board_io_sample.c's delays between its lamps.
constexpr uint64_t LAMP_DELAYS_US[] = {20, 100, 1000, 20000, 1500000};

TEST(BoardIo, DelaysSpaceTheLampsAndTryReceiveWaitsForNothing) {
    const std::vector<uint8_t> image = sectfill_image(BOARD_IO_SAMPLE_EXE);
    ASSERT_FALSE(image.empty());
    struct Bus {
        const char* name;
        uint32_t pins;
    };
    for (const Bus& bus : {Bus{"32-bit bus", BUS_PINS_32}, Bus{"16-bit bus", BUS_PINS_16}}) {
        SCOPED_TRACE(bus.name);
        auto board = board_booting(image, bus.pins);
        ASSERT_TRUE(board);
        LampRecorder lamps;
        board->set_lamp_sink(&lamps);
        BoardHarness host(*board);
        ASSERT_EQ(host.run_for(milliseconds(1600)), Outcome::Done)
            << (board->fault() ? board->fault()->describe() : "");

        // Each lamp stays lit for its delay: within 0.1%, a round of the delay loop and the
        // program's own loop around the call (its lamp store, the table read and the branch
        // back: about 40 cycles on the 32-bit bus, 75 on the 16-bit one, 2 us at most).
        ASSERT_EQ(lamps.changes.size(), std::size(LAMP_DELAYS_US) + 1);
        for (size_t i = 0; i < std::size(LAMP_DELAYS_US); ++i) {
            const double wanted = static_cast<double>(microseconds(LAMP_DELAYS_US[i]));
            const double spacing =
                static_cast<double>(lamps.changes[i + 1].at - lamps.changes[i].at);
            EXPECT_NEAR(spacing, wanted, 0.001 * wanted + static_cast<double>(microseconds(3)))
                << LAMP_DELAYS_US[i] << " us: " << spacing / TICKS_PER_MICROSECOND << " us";
        }

        // Nothing has arrived: the program polls and sends nothing. A byte, then two back to
        // back, each found after polls that found nothing.
        EXPECT_TRUE(host.received().empty());
        host.send("k");
        EXPECT_EQ(host.expect("k+", milliseconds(5)), Outcome::Done) << host.received_text();
        host.send("xy");
        EXPECT_EQ(host.expect("x+y+", milliseconds(5)), Outcome::Done) << host.received_text();
    }
}

} // namespace

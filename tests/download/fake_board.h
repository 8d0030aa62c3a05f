// The scripted board (support/scripted_board.h) on a ScriptedUart: the board hears each byte as
// it leaves the line, and a byte that left at another speed than the board's is garbled, as on a
// real line. Its answers reach the host a few port accesses after what they answer.
#pragma once

#include "support/scripted_board.h"
#include "support/scripted_uart.h"

#include <cstdint>
#include <vector>

class FakeBoard final : public ScriptedBoard {
public:
    // An unpowered board never answers: the user did not reset it into its loader.
    explicit FakeBoard(ScriptedUart& uart, bool powered = true);

    // Port accesses the erase takes before REPLY_ERASED.
    uint64_t erase_ticks = 3;

private:
    void send(const std::vector<uint8_t>& bytes, Pause pause) override;
    uint32_t host_speed() const override;

    ScriptedUart& uart_;
};

// The board's end of the download exchange, byte by byte, on a ScriptedUart: the ROM loader,
// the boot program's prompt, speed switch and check, erase, block replies and verdict. Bytes that
// arrive at a speed other than the board's are garbled, as on a real line. Knobs let a test
// make the board misbehave.
#pragma once

#include "protocol/exchange.h"
#include "serial/uart.h"
#include "support/scripted_uart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FakeBoard {
public:
    // An unpowered board never answers: the user did not reset it into its loader.
    explicit FakeBoard(ScriptedUart& uart, bool powered = true);

    // What reaches the host as the board's answer to "I" (line noise can replace the "?").
    std::vector<uint8_t> idle_answer = {BOOT_PROMPT};
    // Noise that reaches the host before the board's "?" to the first probe byte.
    std::vector<uint8_t> probe_noise;
    // Reply to each sending of each block; nullopt keeps the board silent from then on.
    std::function<std::optional<uint8_t>(size_t block, size_t sending)> block_reply =
        [](size_t, size_t) { return std::optional<uint8_t>(REPLY_BLOCK_DONE); };
    // Port accesses the erase takes before "!".
    uint64_t erase_ticks = 3;
    // The answer to CMD_CHECK; none: the check value of what the board received, and the prompt.
    std::optional<std::vector<uint8_t>> check_answer;
    // The length the board keeps from CMD_CHECK in place of the one it received.
    std::optional<uint32_t> checked_length_override;
    // Sent after the last block was accepted.
    std::vector<uint8_t> verdict = {REPLY_COMPLETE};

    // What the board received.
    std::vector<uint8_t> boot_program;
    uint32_t checked_length = 0xFFFFFFFF; // the length after CMD_CHECK
    uint32_t flash_length = 0;
    std::vector<std::vector<uint8_t>> sendings; // each block sending: 1024 data bytes + 4 sum bytes
    std::vector<uint8_t> flash;                 // accepted blocks, in order
    size_t probes = 0;                          // "-" bytes heard as commands or probes
    size_t bytes_after_silence = 0;
    uint16_t board_divisor = UART_BASE_BAUD / LOADER_BAUD;

private:
    enum class Stage {
        loader,
        commands,
        baud_code,
        await_probe,
        check_length,
        length,
        blocks,
        silent,
        done
    };
    void on_byte(const ScriptedUart::WireByte& byte);
    void answer(std::vector<uint8_t> bytes);

    ScriptedUart& uart_;
    Stage stage_ = Stage::loader;
    std::vector<uint8_t> pending_;
    size_t block_ = 0;
    size_t sending_ = 0;
};

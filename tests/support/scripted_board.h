// The board's end of the download exchange (protocol/exchange.h) as the tests play it, written
// once for every line it is played on: the ROM loader ("<", 2048 bytes, ">"), the boot program's
// prompt, speed switch, probe and check, the erase, the block replies and the verdict. Knobs make
// it misbehave; what it received is kept for the test to read.
//
// A transport derives from it: it puts the board's answers on its line after the pause each one
// stands for there, tells the speed the host's end is set to, and hands over what the host sends,
// byte by byte. FakeBoard plays it on a ScriptedUart (tests/download), PtyBoard on a
// pseudo-terminal.
#pragma once

#include "protocol/exchange.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

class ScriptedBoard {
public:
    // What an answer follows; the transport decides how long that takes on its line.
    enum class Pause {
        power_up, // the user resets the board
        answer,   // the board's answer to what it just heard
        erase,    // the erase pass of a FLASH update
    };

    virtual ~ScriptedBoard() = default;
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;

    // The ROM loader's LOADER_READY at power-up. A transport whose line may lose it before the
    // host is there calls it again until the host sends.
    void power_up();
    // A byte from the host, as the board's UART received it.
    void hear(uint8_t byte);
    // A byte the host sent at another speed than the board's: framing garbage, which the boot
    // program never sees.
    void hear_garbage();
    // How many bytes the board takes before it acts on them: a transport that reads in blocks
    // reads no further, since the host sends the rest only after the board's answer.
    size_t awaited() const { return awaited_ - heard_.size(); }
    // The verdict went out: the board takes nothing more.
    bool finished() const { return finished_; }
    // The board's line speed, in bit/s: the loader's, then the one the speed code chose.
    uint32_t speed() const { return speed_; }

    // --- knobs ---
    // Answers in place of the board's own, by command, once the command's length has come:
    // CMD_CHECK gets a wrong check value or none, CMD_IDLE line noise in place of the prompt.
    std::map<uint8_t, std::vector<uint8_t>> answer_to;
    // Noise that reaches the host before the board's prompt to the first probe byte.
    std::vector<uint8_t> probe_noise;
    // Reply to each sending of each block; nullopt keeps the board silent from then on. Unset:
    // REPLY_BLOCK_DONE when the block's sum matches, REPLY_BAD_SUM when it does not.
    std::function<std::optional<uint8_t>(size_t block, size_t sending)> block_reply;
    // The length the board keeps from CMD_CHECK in place of the one it received.
    std::optional<uint32_t> checked_length_override;
    // Sent after the last block was accepted.
    std::vector<uint8_t> verdict = {REPLY_COMPLETE};

    // --- what the board received ---
    std::vector<uint8_t> boot_program;
    uint32_t checked_length = 0xFFFFFFFF; // the length after CMD_CHECK
    uint32_t flash_length = 0;
    std::vector<std::vector<uint8_t>> sendings; // each block sending: 1024 data bytes + 4 sum bytes
    std::vector<uint8_t> flash;                 // accepted blocks, in order
    size_t refused_sendings = 0;                // sendings answered other than REPLY_BLOCK_DONE
    size_t probes = 0;                          // PROBE bytes heard as commands or probes
    size_t bytes_after_silence = 0;
    uint32_t loader_baud = 0; // the host's speed when the boot program's first byte came
    uint32_t probe_baud = 0;  // the host's speed when the first probe came

protected:
    ScriptedBoard();

    // The transport: puts `bytes` on the line to the host after `pause`.
    virtual void send(const std::vector<uint8_t>& bytes, Pause pause) = 0;
    // The speed, in bit/s, the host's end of the line is set to.
    virtual uint32_t host_speed() const = 0;

private:
    // The steps of the exchange (scripted_board.cpp): each takes the bytes it awaited, answers
    // and says what comes next. A new command is a new step there.
    struct Script;
    using Step = void (*)(ScriptedBoard&, std::span<const uint8_t>);

    // The next `count` bytes the board hears go to `step`.
    void expect(size_t count, Step step);
    // Sends the knob's answer to `command` if it has one, else `own`.
    void answer(uint8_t command, const std::vector<uint8_t>& own);

    size_t awaited_ = 1;
    Step step_;
    std::vector<uint8_t> heard_;
    uint32_t speed_ = LOADER_BAUD;
    size_t block_ = 0;
    size_t sending_ = 0;
    bool silent_ = false;
    bool finished_ = false;
};

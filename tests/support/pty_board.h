// The scripted board (scripted_board.h) played by a thread on the master of a pseudo-terminal.
// Its ROM loader prompts until the host, set up by then, starts sending; a pseudo-terminal has no
// speeds, so every byte arrives whole and the board notes the speed the host had set (when the
// boot program came, when the first probe came). Every wait is bounded: a host that stops talking
// ends the script with a failure note.
#pragma once

#include "support/pty_pair.h"
#include "support/scripted_board.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class PtyBoard final : public ScriptedBoard {
public:
    // The board starts at once: set its knobs before the host runs.
    explicit PtyBoard(const PtyPair& line);
    ~PtyBoard() override;

    // Waits for the script to end. Read the results only after this.
    void finish();

    std::string failure; // empty: the script ran to the verdict

private:
    void send(const std::vector<uint8_t>& bytes, Pause pause) override;
    uint32_t host_speed() const override;
    void run();

    const PtyPair& line_;
    std::thread thread_;
};

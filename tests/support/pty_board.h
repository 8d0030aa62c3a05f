// The board's end of a download, played by a thread on the master of a pseudo-terminal: the ROM
// loader ("<" until the host sends, 2048 bytes, ">"), the boot program's prompt, the speed
// switch, the probe, the check, erase, block replies with a sum check and the verdict. It notes the
// speed the host had set when the boot program came and when the first probe came. Every wait is
// bounded: a host that stops talking ends the script with a failure note.
#pragma once

#include "support/pty_pair.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class PtyBoard {
public:
    explicit PtyBoard(const PtyPair& line);
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    // Waits for the script to end. Read the results only after this.
    void finish();

    std::vector<uint8_t> boot_program;
    uint32_t flash_length = 0;
    std::vector<uint8_t> flash; // accepted blocks, in order
    int loader_baud = 0;        // host speed when the boot program arrived
    int probe_baud = 0;         // host speed when the first probe arrived
    size_t refused_blocks = 0;  // blocks whose sum did not match
    std::string failure;        // empty: the script ran to the verdict

private:
    void run();
    bool receive(size_t count, std::vector<uint8_t>& into);
    void send(std::vector<uint8_t> bytes);

    const PtyPair& line_;
    std::thread thread_;
};

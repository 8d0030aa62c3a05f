// A pseudo-terminal pair standing in for a serial line in tests of the serial-device backend:
// the code under test opens the slave by its path, the test plays the far end on the master.
// The test keeps its own slave descriptor too, so the pair lives on between opens and the line
// settings the code under test made can be read back.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The line as the terminal settings describe it.
struct LineSeen {
    int baud;
    int data_bits;
    char parity; // 'N', 'O', 'E', 'M', 'S'
    int stop_bits;
    bool operator==(const LineSeen&) const = default;
};

class PtyPair {
public:
    PtyPair(); // reports a test failure when no pair can be had
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    // Reads from the master until `count` bytes came or `limit` passed without a byte.
    std::vector<uint8_t> read_far_end(size_t count, std::chrono::milliseconds limit) const;
    void write_far_end(std::span<const uint8_t> bytes) const;
    // The far end goes away, as when the program behind the master ends.
    void close_far_end();

    LineSeen line() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

// The settings of a terminal, read with the kernel's termios2 call (which also carries speeds
// that have no classic code, such as 28800).
LineSeen read_line_settings(int terminal_fd);

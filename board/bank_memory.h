// The memory behind a FLASH bank's contents: one anonymous mapping that the kernel may back with
// huge pages. A bank is megabytes that every simulated run fills with the erased value, and
// sometimes copies a FLASH file into, before the first instruction runs; in small pages that is
// thousands of page faults, which cost most of a short run, in huge pages a handful.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace board {

class BankMemory {
public:
    // `size` bytes, each `fill`. Throws std::bad_alloc when the memory cannot be had, as a
    // container would.
    BankMemory(size_t size, uint8_t fill);
    ~BankMemory();
    BankMemory(const BankMemory&) = delete;
    BankMemory& operator=(const BankMemory&) = delete;

    std::span<uint8_t> bytes() { return {data_, size_}; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    uint8_t* data_;
    size_t size_;
};

} // namespace board

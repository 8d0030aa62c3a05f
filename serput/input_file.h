// The sender's files: the input, opened for reading only, and its size.
//
// The size goes into a 32-bit length field that counts itself and the checksum too, so an
// input is sendable only when it can be measured by seeking and its size plus 6 fits 32 bits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The input file, or null when it cannot be opened for reading or is not a file (a directory).
FileHandle open_input(const std::string& name);

enum class SizeCheck {
    fits,       // n + 6 fits the length field
    unseekable, // a pipe or another stream whose size cannot be measured by seeking
    too_large,  // n + 6 does not fit 32 bits
};

struct InputSize {
    SizeCheck check;
    uint64_t bytes; // the measured size (valid unless unseekable)
    int error;      // errno when unseekable
};

// Seeks to the end, takes the position, seeks back to the start.
InputSize measure_input_size(std::FILE* in);

// True when both names lead to one and the same file (also through links).
bool same_file(std::FILE* open_file, const std::string& other_name);

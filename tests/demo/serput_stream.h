// Framed streams as the serput program writes them: the program run on a data file with its
// output going into another file (/f:), the stream read back with the checksum serput printed.
#pragma once

#include <cstdint>
#include <vector>

struct SerputStream {
    std::vector<uint8_t> bytes;
    unsigned checksum; // as serput printed it
};

SerputStream framed_by_serput(const std::vector<uint8_t>& data);
// Puts `length` into the stream's length field.
void set_length_field(std::vector<uint8_t>& stream, uint32_t length);

// The stream's checksum is a plain additive sum of the data bytes as unsigned values; only its
// low 16 bits are ever sent or printed.
#pragma once

#include <cstdint>
#include <span>

// sum plus every byte of `bytes`, modulo 2^32.
uint32_t add_bytes(uint32_t sum, std::span<const uint8_t> bytes);

/*
 * Reads and writes little-endian integers byte by byte, whatever the byte order of the host.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantle::test {

// PFI images and guest memory are little-endian.
inline uint16_t get16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t get32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Overwrites four bytes in place and does not grow the vector, so at + 4 must not exceed its size.
inline void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace vantle::test

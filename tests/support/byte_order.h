#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantle::test {

// PFI images and guest memory are little-endian.
inline uint32_t get32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace vantle::test

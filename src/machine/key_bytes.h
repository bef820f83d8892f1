#pragma once

#include <cstdint>

namespace vantle {

// The handheld's two key-input bytes, active low: a pressed key reads 0.
struct KeyBytes {
    uint8_t keys_a = 0xFF;  // bit 3 select, bit 4 start
    uint8_t keys_b = 0xFF;  // bits 0-3 right, left, down, up; bit 4 the B key, bit 5 the A key

    bool operator==(const KeyBytes&) const = default;
};

}  // namespace vantle

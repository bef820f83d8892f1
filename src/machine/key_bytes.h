#pragma once

#include <cstdint>

namespace vantle {

// The handheld's two key-input bytes, active low: a pressed key reads 0.
struct KeyBytes {
    uint8_t keys_a = 0xFF;  // bit 3 select, bit 4 start
    uint8_t keys_b = 0xFF;  // bits 0-3 right, left, down, up; bit 4 the B key, bit 5 the A key

    bool operator==(const KeyBytes&) const = default;
};

// The handheld's buttons, in the order of their key lines: keys B bits 0-5, then keys A bits 3 and 4.
enum class Button : uint8_t { right, left, down, up, b, a, select, start };
inline constexpr uint32_t k_button_count = 8;

// A set of held buttons has bit n for Button n.
constexpr uint32_t button_bit(Button button) {
    return 1u << static_cast<uint32_t>(button);
}

// The key bytes with the buttons of `held` pressed.
constexpr KeyBytes key_bytes(uint32_t held) {
    const uint32_t select_start = (held >> static_cast<uint32_t>(Button::select)) & 3;
    return {static_cast<uint8_t>(~(select_start << 3)), static_cast<uint8_t>(~(held & 0x3F))};
}

}  // namespace vantle

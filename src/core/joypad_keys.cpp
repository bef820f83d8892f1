#include "core/joypad_keys.h"

namespace vantle {

namespace {

struct KeyLine {
    unsigned button;
    bool in_keys_a;
    uint8_t bit;
};

// Rows in the order the buttons are queried. The fifth query always drives bit 4 (the B key) and the
// sixth bit 5 (the A key); the swap only changes which host button is asked first.
constexpr std::array<KeyLine, 8> k_lines{{
    {k_joypad_right, false, 0},
    {k_joypad_left, false, 1},
    {k_joypad_down, false, 2},
    {k_joypad_up, false, 3},
    {k_joypad_b, false, 4},
    {k_joypad_a, false, 5},
    {k_joypad_select, true, 3},
    {k_joypad_start, true, 4},
}};

constexpr std::array<KeyLine, 8> k_swapped_lines{{
    {k_joypad_right, false, 0},
    {k_joypad_left, false, 1},
    {k_joypad_down, false, 2},
    {k_joypad_up, false, 3},
    {k_joypad_a, false, 4},
    {k_joypad_b, false, 5},
    {k_joypad_select, true, 3},
    {k_joypad_start, true, 4},
}};

}  // namespace

KeyBytes read_joypad_keys(retro_input_state_t input_state, bool swap_ab) {
    KeyBytes keys;
    if (input_state == nullptr) return keys;
    for (const KeyLine& line : swap_ab ? k_swapped_lines : k_lines) {
        if (input_state(0, k_device_joypad, 0, line.button) == 0) continue;
        uint8_t& byte = line.in_keys_a ? keys.keys_a : keys.keys_b;
        byte = static_cast<uint8_t>(byte & ~(1u << line.bit));
    }
    return keys;
}

}  // namespace vantle

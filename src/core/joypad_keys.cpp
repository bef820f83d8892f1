#include "core/joypad_keys.h"

#include <utility>

namespace vantle {

namespace {

// The joypad button that drives each of the handheld's buttons, in the order they are queried.
constexpr std::array<std::pair<unsigned, Button>, k_button_count> k_buttons{{
    {k_joypad_right, Button::right},
    {k_joypad_left, Button::left},
    {k_joypad_down, Button::down},
    {k_joypad_up, Button::up},
    {k_joypad_b, Button::b},
    {k_joypad_a, Button::a},
    {k_joypad_select, Button::select},
    {k_joypad_start, Button::start},
}};

}  // namespace

KeyBytes read_joypad_keys(retro_input_state_t input_state, bool swap_ab) {
    if (input_state == nullptr) return {};
    uint32_t held = 0;
    for (auto [id, button] : k_buttons) {
        if (swap_ab && (button == Button::a || button == Button::b))
            id = id == k_joypad_a ? k_joypad_b : k_joypad_a;
        if (input_state(0, k_device_joypad, 0, id) != 0) held |= button_bit(button);
    }
    return key_bytes(held);
}

}  // namespace vantle

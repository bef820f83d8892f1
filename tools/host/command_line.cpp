#include "host/command_line.h"

#include <charconv>
#include <system_error>

#include "core/libretro_api.h"

namespace vantle {

bool parse_count(std::string_view text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

const std::array<ButtonName, k_button_count> k_buttons{{
    {"up", Button::up, k_joypad_up},
    {"down", Button::down, k_joypad_down},
    {"left", Button::left, k_joypad_left},
    {"right", Button::right, k_joypad_right},
    {"a", Button::a, k_joypad_a},
    {"b", Button::b, k_joypad_b},
    {"start", Button::start, k_joypad_start},
    {"select", Button::select, k_joypad_select},
}};

const ButtonName* button_named(std::string_view name) {
    for (const ButtonName& button : k_buttons) {
        if (button.name == name) return &button;
    }
    return nullptr;
}

}  // namespace vantle

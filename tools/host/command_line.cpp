#include "host/command_line.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "core/libretro_api.h"
#include "host/host_files.h"

namespace vantle {

void check_input_path(std::string_view option, const std::string& value) {
    const std::string problem = input_problem(value);
    if (!problem.empty()) throw OptionError(std::string(option) + ": '" + value + "': " + problem);
}

void check_output_path(std::string_view option, const std::string& value) {
    const std::string problem = output_problem(value);
    if (!problem.empty())
        throw OptionError(std::string(option) + ": '" + value + "' cannot be written: " + problem);
}

bool parse_count(std::string_view text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

std::optional<unsigned> button_id(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, unsigned>, 8> k_buttons{{
        {"up", k_joypad_up},
        {"down", k_joypad_down},
        {"left", k_joypad_left},
        {"right", k_joypad_right},
        {"a", k_joypad_a},
        {"b", k_joypad_b},
        {"start", k_joypad_start},
        {"select", k_joypad_select},
    }};
    for (const auto& [button, id] : k_buttons) {
        if (button == name) return id;
    }
    return std::nullopt;
}

}  // namespace vantle

#include "run_options.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/libretro_api.h"
#include "host/command_line.h"

namespace vantle {

namespace {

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

ButtonPress parse_press(std::string_view text) {
    const std::string bad = "--press needs BUTTON@FRAME or BUTTON@FIRST-LAST with frames from 1 (got '" +
                            std::string(text) + "')";
    const size_t at = text.find('@');
    if (at == std::string_view::npos) throw std::invalid_argument(bad);
    const std::string_view name = text.substr(0, at);
    const std::string_view range = text.substr(at + 1);

    ButtonPress press{};
    bool known = false;
    for (const auto& [button, id] : k_buttons) {
        if (button == name) {
            press.id = id;
            known = true;
        }
    }
    if (!known) {
        throw std::invalid_argument("--press: unknown button '" + std::string(name) +
                                    "' (up down left right a b start select)");
    }

    const size_t dash = range.find('-');
    const std::string_view first = range.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? first : range.substr(dash + 1);
    if (!parse_count(first, press.first) || !parse_count(last, press.last) || press.first == 0 ||
        press.last < press.first) {
        throw std::invalid_argument(bad);
    }
    return press;
}

}  // namespace

RunOptions parse_run_options(int argc, const char* const* argv) {
    RunOptions options;
    bool frames_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (!options.image.empty())
                throw std::invalid_argument("more than one image given: '" + std::string(arg) + "'");
            options.image = arg;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        if (arg == "--frames") {
            if (!parse_count(value, options.frames) || options.frames == 0) {
                throw std::invalid_argument("--frames needs a whole number above 0 (got '" +
                                            std::string(value) + "')");
            }
            frames_given = true;
        } else if (arg == "--core") {
            options.core = value;
        } else if (arg == "--png") {
            options.png = value;
        } else if (arg == "--wav") {
            options.wav = value;
        } else if (arg == "--save") {
            options.save = value;
        } else if (arg == "--set") {
            const size_t eq = value.find('=');
            if (eq == std::string_view::npos || eq == 0) {
                throw std::invalid_argument("--set needs KEY=VALUE (got '" + std::string(value) + "')");
            }
            options.settings[std::string(value.substr(0, eq))] = value.substr(eq + 1);
        } else if (arg == "--press") {
            options.presses.push_back(parse_press(value));
        } else {
            throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        }
    }
    if (options.image.empty()) throw std::invalid_argument("no image given");
    if (!frames_given) throw std::invalid_argument("--frames N is required");
    return options;
}

}  // namespace vantle

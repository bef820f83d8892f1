#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "machine/key_bytes.h"

namespace vantle {

// A whole command-line word as an unsigned decimal number: no sign, no blanks, nothing after the digits.
bool parse_count(std::string_view text, uint64_t& out);

// The handheld's buttons by the names the tools take, in the order the tools list them, each with the
// libretro joypad button that drives it.
struct ButtonName {
    std::string_view name;
    Button button;
    unsigned joypad_id;
};
extern const std::array<ButtonName, k_button_count> k_buttons;
inline constexpr const char* k_button_names = "up down left right a b start select";
const ButtonName* button_named(std::string_view name);

// What every tool's main does: parse the options (a bad command line exits 2 with a hint), print the
// usage for --help, else run; an exception from the run is printed and exits 1.
template <typename Parse, typename Run>
int tool_main(const char* name, const char* usage, int argc, char** argv, Parse parse, Run run) {
    decltype(parse(argc, argv)) options;
    try {
        options = parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", name, e.what(), name);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace vantle

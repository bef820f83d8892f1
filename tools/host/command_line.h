#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantle {

// A value on the command line that the run cannot use, found once the run has begun to look at it (a
// symbol, a range, a path): it exits 2, as a bad command line does.
class OptionError : public std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// `value`, given for `option`, as a path the tool can read or write: throws OptionError naming both and
// why not ("--check-hashes: 'out': it is a directory").
void check_input_path(std::string_view option, const std::string& value);
void check_output_path(std::string_view option, const std::string& value);

// A whole command-line word as an unsigned decimal number: no sign, no blanks, nothing after the digits.
bool parse_count(std::string_view text, uint64_t& out);

// The handheld's buttons by the names the tools take: their libretro joypad ids.
inline constexpr const char* k_button_names = "up down left right a b start select";
std::optional<unsigned> button_id(std::string_view name);

// What every tool's main does: parse the options (a bad command line exits 2 with a hint), print the
// usage for --help, else run; an OptionError from the run is printed and exits 2, any other exception
// exits 1.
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
    } catch (const OptionError& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace vantle

#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/key_bytes.h"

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

// A tool's command line: options by name, each a flag or one that takes the next word as its value, and
// at most one word that is no option. Every tool that reads one words its refusals alike.
class OptionParser {
  public:
    // Takes an option's value; throws std::invalid_argument with a message for the user.
    using Take = std::function<void(std::string_view value)>;

    void flag(std::string_view name, bool& target);
    void text(std::string_view name, std::string& target);
    // A whole decimal number, at least 1 where `above_zero`.
    void count(std::string_view name, uint64_t& target, bool above_zero);
    void value(std::string_view name, Take take);
    // The one word that is no option, which must be given, named `what` in refusals ("image"). Without
    // it, such a word is an unknown option.
    void word(std::string_view what, std::string& target);

    // Reads the words after the program's name; true where --help or -h is among them, which ends the
    // reading. Throws std::invalid_argument with a message for the user. No value may be empty.
    bool parse(int argc, const char* const* argv);
    // Whether the option was on the command line.
    bool given(std::string_view name) const;

  private:
    struct Rule {
        std::string_view name;
        bool* flag;  // null for an option with a value
        Take take;
    };

    std::vector<Rule> rules_;
    std::string_view word_what_;
    std::string* word_ = nullptr;
    std::vector<std::string_view> given_;
};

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

/*
 * Turns command-line words into values in variables the caller owns, and refuses bad ones by
 * throwing a message for the user. A tool registers its rules first and then calls parse, which
 * looks options up among them and hands a value to its rule's function. The rules keep references
 * to the targets and views of the names, so both must outlive the parsing. The path checks run
 * later, on values already parsed.
 */
#include "host/command_line.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "core/libretro_api.h"
#include "host/host_files.h"

namespace vantle {

// input_problem objects only to a directory, so a missing file passes here and is refused when it
// is read.
void check_input_path(std::string_view option, const std::string& value) {
    const std::string problem = input_problem(value);
    if (!problem.empty()) throw OptionError(std::string(option) + ": '" + value + "': " + problem);
}

void check_output_path(std::string_view option, const std::string& value) {
    const std::string problem = output_problem(value);
    if (!problem.empty())
        throw OptionError(std::string(option) + ": '" + value + "' cannot be written: " + problem);
}

// The digits must reach the end of the text: "12x" stops at the x and is refused, though out then
// already holds 12. A number too large for 64 bits is refused and leaves out alone.
bool parse_count(std::string_view text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

void OptionParser::flag(std::string_view name, bool& target) {
    rules_.push_back({name, &target, {}});
}

void OptionParser::text(std::string_view name, std::string& target) {
    value(name, [&target](std::string_view value) { target = value; });
}

void OptionParser::count(std::string_view name, uint64_t& target, bool above_zero) {
    value(name, [name, &target, above_zero](std::string_view value) {
        if (!parse_count(value, target) || (above_zero && target == 0)) {
            throw std::invalid_argument(std::string(name) + " needs a whole number" +
                                        (above_zero ? " above 0" : "") + " (got '" + std::string(value) +
                                        "')");
        }
    });
}

void OptionParser::value(std::string_view name, Take take) {
    rules_.push_back({name, nullptr, std::move(take)});
}

// The target must be empty when parse begins: a filled one counts as a word already given, an
// empty one at the end as a missing word.
void OptionParser::word(std::string_view what, std::string& target) {
    word_what_ = what;
    word_ = &target;
}

bool OptionParser::parse(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return true;
        // A single dash does not make an option here: where a word is expected, "-x" is taken as
        // that word.
        if (!arg.starts_with("--") && word_ != nullptr) {
            if (!word_->empty())
                throw std::invalid_argument("more than one " + std::string(word_what_) + " given: '" +
                                            std::string(arg) + "'");
            *word_ = arg;
            continue;
        }
        const auto rule =
            std::find_if(rules_.begin(), rules_.end(), [arg](const Rule& r) { return r.name == arg; });
        if (rule == rules_.end()) throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        given_.push_back(rule->name);
        if (rule->flag != nullptr) {
            *rule->flag = true;
            continue;
        }
        // The next word is the value whatever it looks like: "--save --script" stores "--script"
        // under --save.
        if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        if (value.empty()) throw std::invalid_argument(std::string(arg) + " needs a value, not an empty one");
        rule->take(value);
    }
    if (word_ != nullptr && word_->empty())
        throw std::invalid_argument("no " + std::string(word_what_) + " given");
    return false;
}

bool OptionParser::given(std::string_view name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
}

// k_button_names in the header spells out the same names in the same order, so the two change
// together.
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

#include "run_options.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/command_line.h"

namespace vantle {

namespace {

ButtonPress parse_press(std::string_view text) {
    const std::string bad = "--press needs BUTTON@FRAME or BUTTON@FIRST-LAST with frames from 1 (got '" +
                            std::string(text) + "')";
    const size_t at = text.find('@');
    if (at == std::string_view::npos) throw std::invalid_argument(bad);
    const std::string_view name = text.substr(0, at);
    const std::string_view range = text.substr(at + 1);

    ButtonPress press{};
    press.button = button_named(name);
    if (press.button == nullptr) {
        throw std::invalid_argument("--press: unknown button '" + std::string(name) + "' (" + k_button_names +
                                    ")");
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

// The workbench option taking a text value, if `arg` is one.
std::string* workbench_text(RunOptions& options, std::string_view arg) {
    const std::pair<std::string_view, std::string*> texts[] = {
        {"--symbols", &options.symbols},           {"--until", &options.until},
        {"--exit-code", &options.exit_code},       {"--record-hashes", &options.record_hashes},
        {"--check-hashes", &options.check_hashes}, {"--trace", &options.trace},
        {"--trace-range", &options.trace_range},   {"--profile", &options.profile},
        {"--print-at", &options.print_at},
    };
    for (const auto& [name, text] : texts) {
        if (name == arg) return text;
    }
    return nullptr;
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
        if (arg == "--fail-on-fault" || arg == "--all-reports") {
            (arg == "--fail-on-fault" ? options.fail_on_fault : options.all_reports) = true;
            continue;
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
        } else if (arg == "--timeout-frames" || arg == "--trace-count") {
            uint64_t& count = arg == "--timeout-frames" ? options.timeout_frames : options.trace_count;
            if (!parse_count(value, count) || count == 0) {
                throw std::invalid_argument(std::string(arg) + " needs a whole number above 0 (got '" +
                                            std::string(value) + "')");
            }
        } else if (arg == "--trace-frames") {
            const size_t dash = value.find('-');
            const std::string_view last = dash == std::string_view::npos ? value : value.substr(dash + 1);
            if (!parse_count(value.substr(0, dash), options.trace_first) ||
                !parse_count(last, options.trace_last) || options.trace_first == 0 ||
                options.trace_last < options.trace_first) {
                throw std::invalid_argument(
                    "--trace-frames needs FIRST-LAST or FIRST with frames from 1 (got '" +
                    std::string(value) + "')");
            }
        } else if (std::string* text = workbench_text(options, arg)) {
            *text = value;
        } else {
            throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        }
    }
    if (options.image.empty()) throw std::invalid_argument("no image given");
    if (!frames_given && (options.until.empty() || options.timeout_frames == 0))
        throw std::invalid_argument("--frames N is required, or --until with --timeout-frames");
    if (options.trace.empty() && (options.trace_count != 0 || !options.trace_range.empty() ||
                                  options.trace_first != 1 || options.trace_last != UINT64_MAX))
        throw std::invalid_argument("--trace-count, --trace-range and --trace-frames need --trace");
    if (!options.exit_code.empty() && options.until.empty())
        throw std::invalid_argument("--exit-code needs --until");
    if (options.workbench() && (!options.core.empty() || !options.settings.empty() || !options.wav.empty()))
        throw std::invalid_argument("--core, --set and --wav drive the core, not the workbench's options");
    return options;
}

}  // namespace vantle

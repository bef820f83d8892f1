/*
 * Turns the command line into a RunOptions and refuses combinations that make no sense.
 * parse_run_options first registers where each option's value goes, then parses, and only then
 * compares options with each other, so their order on the command line does not matter. It leaves
 * the file system alone; check_run_paths looks at the paths afterwards, in a separate call before
 * the run.
 */
#include "run_options.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/command_line.h"

namespace vantle {

namespace {

// "start@10-20" gives first 10 and last 20; "a@5" gives 5 for both, a press of one frame.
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
    // Without a dash, find gives npos and substr takes the whole range.
    const std::string_view first = range.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? first : range.substr(dash + 1);
    // Frames count from 1 and the range is inclusive, so "a@0" and "a@20-10" are both refused.
    if (!parse_count(first, press.first) || !parse_count(last, press.last) || press.first == 0 ||
        press.last < press.first) {
        throw std::invalid_argument(bad);
    }
    return press;
}

}  // namespace

RunOptions parse_run_options(int argc, const char* const* argv) {
    RunOptions options;
    OptionParser parser;
    parser.word("image", options.image);
    parser.count("--frames", options.frames, true);
    // Pointers into options, so that one loop can register every option that is plain text.
    const std::pair<std::string_view, std::string*> texts[] = {
        {"--core", &options.core},
        {"--png", &options.png},
        {"--wav", &options.wav},
        {"--save", &options.save},
        {"--symbols", &options.symbols},
        {"--listing", &options.listing},
        {"--until", &options.until},
        {"--exit-code", &options.exit_code},
        {"--record-hashes", &options.record_hashes},
        {"--check-hashes", &options.check_hashes},
        {"--trace", &options.trace},
        {"--trace-range", &options.trace_range},
        {"--profile", &options.profile},
        {"--print-at", &options.print_at},
    };
    for (const auto& [name, text] : texts)
        parser.text(name, *text);
    parser.value("--set", [&options](std::string_view value) {
        // Only the first '=' divides: "k=a=b" sets k to "a=b", "k=" sets it to an empty value, and
        // "=x" is refused. A key given twice keeps its last value.
        const size_t eq = value.find('=');
        if (eq == std::string_view::npos || eq == 0)
            throw std::invalid_argument("--set needs KEY=VALUE (got '" + std::string(value) + "')");
        options.settings[std::string(value.substr(0, eq))] = value.substr(eq + 1);
    });
    parser.value("--press",
                 [&options](std::string_view value) { options.presses.push_back(parse_press(value)); });
    parser.count("--timeout-frames", options.timeout_frames, true);
    parser.flag("--fail-on-fault", options.fail_on_fault);
    parser.count("--trace-count", options.trace_count, true);
    parser.value("--trace-frames", [&options](std::string_view value) {
        // "5-9" traces frames 5 to 9, and "5" alone only frame 5.
        const size_t dash = value.find('-');
        const std::string_view last = dash == std::string_view::npos ? value : value.substr(dash + 1);
        if (!parse_count(value.substr(0, dash), options.trace_first) ||
            !parse_count(last, options.trace_last) || options.trace_first == 0 ||
            options.trace_last < options.trace_first) {
            throw std::invalid_argument("--trace-frames needs FIRST-LAST or FIRST with frames from 1 (got '" +
                                        std::string(value) + "')");
        }
    });
    parser.flag("--all-reports", options.all_reports);
    options.help = parser.parse(argc, argv);
    // Help skips the checks below, which would otherwise ask for --frames.
    if (options.help) return options;
    // --until may stand in for --frames only with a timeout, since a location that is never
    // reached would leave the run without an end.
    if (!parser.given("--frames") && (options.until.empty() || options.timeout_frames == 0))
        throw std::invalid_argument("--frames N is required, or --until with --timeout-frames");
    // Recognizes these options by values that differ from RunOptions' defaults, so a changed
    // default has to be changed here too.
    if (options.trace.empty() && (options.trace_count != 0 || !options.trace_range.empty() ||
                                  options.trace_first != 1 || options.trace_last != UINT64_MAX))
        throw std::invalid_argument("--trace-count, --trace-range and --trace-frames need --trace");
    if (!options.exit_code.empty() && options.until.empty())
        throw std::invalid_argument("--exit-code needs --until");
    // workbench() looks at the parsed values; even --timeout-frames alone selects the machine and
    // rules out --core.
    if (options.workbench() && (!options.core.empty() || !options.settings.empty() || !options.wav.empty()))
        throw std::invalid_argument("--core, --set and --wav drive the core, not the workbench's options");
    return options;
}

// The image is checked unconditionally; the other paths only where they were given.
void check_run_paths(const RunOptions& options) {
    check_input_path("the image", options.image);
    const std::pair<std::string_view, const std::string*> inputs[] = {
        {"--core", &options.core},
        {"--symbols", &options.symbols},
        {"--listing", &options.listing},
        {"--check-hashes", &options.check_hashes},
    };
    for (const auto& [option, path] : inputs) {
        if (!path->empty()) check_input_path(option, *path);
    }
    // Comparing also reads two companion files and may write pictures of differing frames. Which
    // frames is not known yet, so the name for frame 1 is checked in their place; they share its
    // folder.
    if (!options.check_hashes.empty()) {
        check_input_path("--check-hashes", options.check_hashes + ".pictures");
        check_input_path("--check-hashes", options.check_hashes + ".audio");
        check_output_path("--check-hashes", options.check_hashes + "-frame-1.png");
    }
    // Holds strings rather than pointers, since several names are built here: --profile out/p is
    // checked as out/p.txt, out/p.folded and out/p.svg. An option not given yields an empty name,
    // which the loop skips, instead of a bare suffix.
    const std::pair<std::string_view, std::string> outputs[] = {
        {"--png", options.png},
        {"--wav", options.wav},
        {"--save", options.save},
        {"--record-hashes", options.record_hashes},
        {"--record-hashes", options.record_hashes.empty() ? "" : options.record_hashes + ".pictures"},
        {"--record-hashes", options.record_hashes.empty() ? "" : options.record_hashes + ".audio"},
        {"--trace", options.trace},
        {"--profile", options.profile.empty() ? "" : options.profile + ".txt"},
        {"--profile", options.profile.empty() ? "" : options.profile + ".folded"},
        {"--profile", options.profile.empty() ? "" : options.profile + ".svg"},
    };
    for (const auto& [option, path] : outputs) {
        if (!path.empty()) check_output_path(option, path);
    }
}

}  // namespace vantle

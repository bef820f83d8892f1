// vantle-debug: a monitor over the handheld running a PFI image, one command a line from the terminal
// or a script, with GDB's command names.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/command_line.h"
#include "host/host_files.h"
#include "host/line_editor.h"
#include "host/stop_signal.h"
#include "workbench/debugger.h"

namespace vantle {
namespace {

struct DebugOptions {
    std::string image;
    std::string symbols;
    std::string listing;
    std::string save;
    std::string script;
    std::string print_at;
    bool help = false;
};

constexpr const char* k_usage =
    "usage: vantle-debug IMAGE.pfi [--symbols FILE] [--listing FILE] [--save FILE] [--script FILE]\n"
    "                   [--print-at LOC]\n"
    "  --symbols FILE  the program's labels, as vantle-asm --map writes them\n"
    "  --listing FILE  the source lines, as vantle-asm --listing writes them (default: NAME.lst beside\n"
    "                  the map); stops, disas, bt and the trace then show each line's file, line and text\n"
    "  --save FILE     load the save image from FILE when it exists, write it when the session ends\n"
    "  --script FILE   take the commands from FILE, echoing each, instead of standard input\n"
    "  --print-at LOC  copy each byte the guest stores at LOC to standard output\n"
    "At a terminal the monitor prompts, edits the line and keeps a history; Ctrl-C stops a running guest.\n"
    "The monitor's own 'help' lists its commands.\n";

DebugOptions parse_debug_options(int argc, const char* const* argv) {
    DebugOptions options;
    OptionParser parser;
    parser.word("image", options.image);
    parser.text("--symbols", options.symbols);
    parser.text("--listing", options.listing);
    parser.text("--save", options.save);
    parser.text("--script", options.script);
    parser.text("--print-at", options.print_at);
    options.help = parser.parse(argc, argv);
    return options;
}

int debug(const DebugOptions& options) {
    check_input_path("the image", options.image);
    if (!options.symbols.empty()) check_input_path("--symbols", options.symbols);
    if (!options.listing.empty()) check_input_path("--listing", options.listing);
    if (!options.script.empty()) check_input_path("--script", options.script);
    if (!options.save.empty()) check_output_path("--save", options.save);
    const Symbols symbols = Symbols::read(options.symbols, options.listing);
    std::optional<uint32_t> print_at;
    if (!options.print_at.empty()) {
        std::string error;
        print_at = parse_location(options.print_at, symbols, error);
        if (!print_at) throw OptionError("--print-at: " + error);
    }
    std::istringstream script;
    if (!options.script.empty()) script.str(read_text(options.script));
    catch_break_in();
    const std::unique_ptr<Machine> machine = load_image("vantle-debug", options.image);
    load_save_file(*machine, "vantle-debug", options.save);

    std::istream& in = options.script.empty() ? std::cin : script;
    // A person at a terminal gets a prompt, line editing and history, and an empty line repeats a
    // command; a script's or a pipe's empty lines are nothing.
    const bool typed = options.script.empty() && input_is_terminal();
    // Ctrl-C while the monitor waits for a line it cannot take as a key, or while a script runs, ends
    // the session as SIGTERM does.
    int interrupted = 0;
    {
        Debugger debugger(*machine, symbols, stdout, print_at);
        LineEditor editor;
        std::string line;
        while (!debugger.quit() && stop_signal() == 0) {
            // A Ctrl-C after the last command stopped breaks into nothing.
            take_break_in();
            if (typed) {
                const LineEditor::Done done = read_prompted_line(editor, "> ", line);
                if (done == LineEditor::Done::cancelled) continue;
                if (done == LineEditor::Done::end) {
                    interrupted = break_in_pending() ? SIGINT : 0;
                    break;
                }
            } else {
                if (!std::getline(in, line)) {
                    interrupted = break_in_pending() ? SIGINT : 0;
                    break;
                }
                if (!options.script.empty()) std::printf("> %s\n", line.c_str());
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            }
            const std::string answer = debugger.execute(line);
            // The terminal echoed the Ctrl-C that broke in as "^C".
            if (typed && answer.starts_with(k_break_in_stop)) std::fputs("\n", stdout);
            std::fputs(answer.c_str(), stdout);
            std::fflush(stdout);
            if (!options.script.empty() && answer.starts_with(k_break_in_stop)) {
                interrupted = SIGINT;
                break;
            }
        }
    }
    const int signal = stop_signal() != 0 ? stop_signal() : interrupted;
    if (!options.save.empty()) write_file(options.save, machine->save_image());
    if (signal != 0) {
        std::fprintf(stderr, "vantle-debug: stopped by signal %d\n", signal);
        return stop_status(signal);
    }
    return 0;
}

}  // namespace
}  // namespace vantle

int main(int argc, char** argv) {
    return vantle::tool_main("vantle-debug", vantle::k_usage, argc, argv, vantle::parse_debug_options,
                             vantle::debug);
}

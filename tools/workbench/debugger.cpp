/*
 * Turns one typed command line into work on the machine and answers with text. execute() finds the
 * command in a table and makes whatever it throws into a one-line answer. Commands that run the
 * guest describe where to stop in a Goal and hand it to run(), which advances the machine stretch
 * by stretch; the reverse commands use go_back() instead, and both end by showing where().
 * Breakpoints, watchpoints and the call stack live in probe_, the history in travel_. A command
 * that changes registers, RAM or the whole machine by hand tells travel_ through rewritten().
 */
#include "workbench/debugger.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "cpu/disassembler.h"
#include "cpu/opcode_table.h"
#include "diag/text_format.h"
#include "host/command_line.h"
#include "host/host_files.h"
#include "host/stop_signal.h"

namespace vantle {

namespace {

// A command that cannot be carried out; its text is the one line the session answers.
class CommandError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits at blanks without copying: each word is a view into `text`. execute() and cmd_break()
// depend on that, since they subtract data() pointers to find where a word stands in its line. The
// text must outlive the words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) return out;
        // The last word may run to the end, where the search gives npos; the minimum with the size
        // turns that into a usable end.
        const std::size_t end = std::min(text.find_first_of(" \t\r", at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
}

// For counts, lengths and ids: it is given no symbols, unlike value_of() and location(). `what`
// names the argument in the message, as in "bad count 'abc'".
uint32_t number(std::string_view text, std::string_view what) {
    const std::optional<uint32_t> value = parse_number(text);
    if (!value) throw CommandError(format("bad {} '{}'", what, text));
    return *value;
}

uint32_t value_of(std::string_view text, const Symbols& symbols) {
    std::string error;
    const std::optional<uint32_t> value = parse_value(text, symbols, error);
    if (!value) throw CommandError(error);
    return *value;
}

// As value_of(), but through parse_location(), for arguments that name a place in memory. The
// parser's own message becomes the answer.
uint32_t location(std::string_view text, const Symbols& symbols) {
    std::string error;
    const std::optional<uint32_t> address = parse_location(text, symbols, error);
    if (!address) throw CommandError(error);
    return *address;
}

// The buttons named in `text`, as a set.
uint32_t buttons(std::string_view text, std::string_view command) {
    const std::vector<std::string_view> args = words(text);
    if (args.empty()) throw CommandError(format("usage: {} BUTTON... ({})", command, k_button_names));
    uint32_t bits = 0;
    for (const std::string_view name : args) {
        const ButtonName* button = button_named(name);
        if (button == nullptr) throw CommandError(format("unknown button '{}' ({})", name, k_button_names));
        // The caller gets the set only after each name has been found, so one unknown button
        // leaves what is held unchanged.
        bits |= button_bit(button->button);
    }
    return bits;
}

// With n = 0 this refuses any argument at all, which is how commands that take none reject stray
// words.
void expect_at_most(const std::vector<std::string_view>& args, std::size_t n, std::string_view usage) {
    if (args.size() > n) throw CommandError(format("usage: {}", usage));
}

constexpr std::string_view k_help =
    "break LOC [if COND]   stop before the instruction at LOC; COND compares registers, flags (n z v c),\n"
    "             memory ([LOC], byte [LOC], half [LOC]) and values with == != < <= > >=, joined by\n"
    "             && and || in parentheses where need be: r1 == 3 && (z || byte [flag] != 0)\n"
    "watch [read|write|access] LOC [LEN]   stop after an access to LEN bytes at LOC (default write, 1)\n"
    "delete [N]   remove breakpoint or watchpoint N, or all\n"
    "info break   list breakpoints and watchpoints\n"
    "step [N]     execute N instructions (default 1), into calls and interrupts\n"
    "next         execute one instruction, over calls and interrupts\n"
    "finish       run until the current function or interrupt returns\n"
    "continue [N] run until a stop, at most N frames (default 600)\n"
    "until LOC    run until PC reaches LOC\n"
    "reverse-step [N]   go back N instructions (default 1), into calls and interrupts\n"
    "reverse-next       go back one instruction, over calls and interrupts\n"
    "reverse-finish     go back to where the current function was called or the interrupt taken\n"
    "reverse-continue   go back to the last breakpoint or watchpoint hit\n"
    "last-write LOC [LEN]   the last write to LEN bytes at LOC (default 1): the instruction, cycle, frame\n"
    "frame [N]    run N host frames (default 1)\n"
    "cycles       the cycle count and the frames run\n"
    "regs         the CPU registers\n"
    "set REG VALUE   write a register\n"
    "reset        reset the machine, as its reset button does; the flash keeps what it holds\n"
    "x LOC [LEN]  memory in hex and ASCII (default 64 bytes)\n"
    "poke LOC BYTE...   write RAM\n"
    "disas [LOC] [N]    N instructions from LOC (default PC, 8)\n"
    "bt           the calls and interrupts under way\n"
    "io [DEVICE]  a device's registers; alone, the devices\n"
    "reports      every report so far, with its count\n"
    "press BUTTON...  release BUTTON...   hold or let go (up down left right a b start select)\n"
    "screenshot FILE.png   the last picture\n"
    "trace FILE [N] | trace off   one line per instruction, at most N (default 100000)\n"
    "profile start|stop|report [OUT]   cycles per function; OUT.txt, OUT.folded and OUT.svg\n"
    "quit\n"
    "LOC is 0x-hex, decimal, SYMBOL or SYMBOL+OFF; a VALUE or BYTE may also be negative (-1).\n"
    "An empty line repeats step, next and x (x from where it ended). Ctrl-C stops a running guest.\n";

// Also bounds step, next, finish and until, so a guest that never reaches the goal still hands
// control back to the session.
constexpr uint64_t k_continue_frames = 600;
constexpr uint64_t k_default_trace = 100000;

}  // namespace

// print_ stays null when no print address is given, even if a stream was passed. run() then has
// nothing to flush.
Debugger::Debugger(Machine& machine, const Symbols& symbols, std::FILE* print,
                   std::optional<uint32_t> print_at)
    : machine_(machine),
      debug_(machine),
      symbols_(symbols),
      probe_(machine, symbols),
      travel_(machine, probe_, output_, 0),
      print_(print_at ? print : nullptr) {
    debug_.show_every_report(true);
    if (print_at) probe_.print_at(*print_at, print);
}

// A trace may still be open when the session ends; closing the file writes out what stdio has
// buffered.
Debugger::~Debugger() {
    if (trace_file_ != nullptr) std::fclose(trace_file_);
}

// Runs one line and returns its whole answer. A blank line runs repeat_ again; any other line
// first clears repeat_, so only a command that sets it anew can be repeated by the next blank
// line.
std::string Debugger::execute(std::string_view line) {
    using Command = std::string (Debugger::*)(std::string_view);
    // Names are matched whole, with no abbreviations. The array's size is written out, so a new
    // command needs the 32 raised along with its entry.
    static constexpr std::array<std::pair<std::string_view, Command>, 32> k_commands{{
        {"break", &Debugger::cmd_break},
        {"delete", &Debugger::cmd_delete},
        {"info", &Debugger::cmd_info},
        {"watch", &Debugger::cmd_watch},
        {"step", &Debugger::cmd_step},
        {"next", &Debugger::cmd_next},
        {"finish", &Debugger::cmd_finish},
        {"continue", &Debugger::cmd_continue},
        {"until", &Debugger::cmd_until},
        {"frame", &Debugger::cmd_frame},
        {"cycles", &Debugger::cmd_cycles},
        {"regs", &Debugger::cmd_regs},
        {"set", &Debugger::cmd_set},
        {"x", &Debugger::cmd_x},
        {"poke", &Debugger::cmd_poke},
        {"disas", &Debugger::cmd_disas},
        {"bt", &Debugger::cmd_bt},
        {"io", &Debugger::cmd_io},
        {"reports", &Debugger::cmd_reports},
        {"press", &Debugger::cmd_press},
        {"release", &Debugger::cmd_release},
        {"screenshot", &Debugger::cmd_screenshot},
        {"trace", &Debugger::cmd_trace},
        {"profile", &Debugger::cmd_profile},
        {"reset", &Debugger::cmd_reset},
        {"help", &Debugger::cmd_help},
        {"quit", &Debugger::cmd_quit},
        {"reverse-step", &Debugger::cmd_reverse_step},
        {"reverse-next", &Debugger::cmd_reverse_next},
        {"reverse-finish", &Debugger::cmd_reverse_finish},
        {"reverse-continue", &Debugger::cmd_reverse_continue},
        {"last-write", &Debugger::cmd_last_write},
    }};
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
        // The copy is needed: the nested call reads its line through a view and clears repeat_
        // early on, which would pull the text from under that view.
        const std::string again = repeat_;
        return again.empty() ? std::string{} : execute(again);
    }
    repeat_.clear();
    const std::size_t hash = line.find('#');
    const std::vector<std::string_view> all = words(line.substr(0, hash));
    // A line with only a comment gets here after repeat_ was cleared, so a blank line following it
    // does nothing.
    if (all.empty()) return {};
    // What follows the command's name, up to the comment. For "  step 3 # go" the name ends at
    // offset 6, and the command receives " 3 ".
    const std::string_view rest = line.substr(0, hash).substr(all[0].data() + all[0].size() - line.data());
    for (const auto& [name, command] : k_commands) {
        if (name != all[0]) continue;
        try {
            return (this->*command)(rest);
        } catch (const std::exception& e) {
            // Catches more than CommandError, so a standard exception from the machine, the probe
            // or a file writer also ends just this command and not the session.
            return format("{}: {}\n", name, e.what());
        }
    }
    return format("unknown command '{}' (help lists the commands)\n", all[0]);
}

// Decodes one instruction together with its prefixes and returns its text and its size in bytes,
// by which cmd_disas() steps on. Memory is read with the probe's peek8().
Debugger::Shown Debugger::instruction_at(uint32_t address) {
    const auto word_at = [this](uint32_t at) {
        // Words are stored low byte first: bytes 34 12 make 0x1234. The shift binds tighter than
        // the OR.
        return static_cast<uint16_t>(probe_.peek8(at) | probe_.peek8(at + 1) << 8);
    };
    std::vector<uint16_t> prefixes;
    uint32_t at = address;
    // Collects at most two prefixes, moving `at` on to the word they apply to.
    while (prefixes.size() < 2 && isa::form_row(word_at(at)).path == LoopPath::prefix) {
        prefixes.push_back(word_at(at));
        at += 2;
    }
    // A prefix that no word takes, or a third, shows as a word of its own.
    const FormRow& widened = isa::form_row(word_at(at));
    if (!widened.takes_ext || widened.path == LoopPath::prefix) {
        // Going back to `address` makes the first prefix the word shown, with size 2. A listing
        // then goes on at the following word rather than skipping it.
        prefixes.clear();
        at = address;
    }
    const uint16_t word = word_at(at);
    std::string text =
        instruction_text(at, word, prefixes, [this](uint32_t target) { return describe(target, symbols_); });
    // The text comes with tabs between its parts; single spaces keep the answer independent of tab
    // stops.
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::string words;
    for (const uint16_t prefix : prefixes)
        words += format("{:04X} ", prefix);
    // The size counts the prefixes: one prefix at 0x100 puts the word at 0x102, and 0x102 + 2 -
    // 0x100 gives 4.
    return {format("{}  {}{:04X}  {}{}", describe(address, symbols_), words, word, text,
                   source_note(address, symbols_)),
            at + 2 - address};
}

std::string Debugger::where() {
    // Stopped between an EXT prefix and the word it widens, the instruction began at the first prefix.
    const CpuState& cpu = debug_.cpu();
    // Each prefix is 2 bytes, so with pc = 0x104 and two prefixes taken the instruction shown is
    // the one at 0x100.
    return instruction_at(cpu.pc - 2 * static_cast<uint32_t>(cpu.ext_count)).line + "\n";
}

// Advances the guest until the probe stops it, the CPU halts on a fault, the user breaks in, a
// signal arrives or `frames` frames have ended, checked in that order. `to_a_stop` only chooses
// the wording when the frames run out: a missed stop for most commands, the normal result for
// cmd_frame(). `frames` must be above 0.
std::string Debugger::run(const Goal& goal, uint64_t frames, bool to_a_stop) {
    probe_.set_goal(goal);
    // `ended` counts the frames of this run alone, while frames_ counts on over the session.
    for (uint64_t ended = 0;;) {
        // Handed over before every stretch with the current frame count, so buttons pressed
        // between commands take effect when the guest next runs.
        travel_.hold(key_bytes(pressed_), frames_);
        // The call can return in the middle of a frame, when a stop is due. Then the frame is
        // neither counted nor its picture taken.
        const bool frame_ended = machine_.run_until(k_no_event);
        if (frame_ended) {
            ++frames_;
            output_.take(machine_);
            // What the guest prints shows as it runs, not when the run stops.
            if (print_ != nullptr) std::fflush(print_);
        }
        // Comes after frames_ was raised, so travel_ sees the count that includes the frame just
        // ended, and before the exits below, so that no stretch goes unrecorded.
        travel_.ran(frame_ended, frames_);
        // Asked first, so a breakpoint hit during the last allowed frame is reported as a stop and
        // not as running out of frames. An empty text is still a stop; only the place is shown.
        if (std::optional<std::string> stop = probe_.take_stop()) {
            return (stop->empty() ? std::string{} : *stop + "\n") + where();
        }
        if (debug_.stopped()) {
            // This run ends without the probe having stopped it, so its goal is withdrawn here, as
            // on the other exits below, instead of staying set.
            probe_.set_goal({});
            const ReportLog::Site* fault = debug_.last_fault();
            return format("the CPU has stopped after a fault{} (see reports)\n",
                          fault == nullptr
                              ? ""
                              : format(": {} at {}", fault->id, describe(fault->address, symbols_))) +
                   where();
        }
        // A guest that sleeps runs no instruction to stop before.
        if (frame_ended && take_break_in()) {
            probe_.set_goal({});
            return std::string(k_break_in_stop) + "\n" + where();
        }
        // Looked at only when a frame has ended, like the break-in above, so the guest rests on a
        // frame boundary when the run gives up.
        if (frame_ended && stop_signal() != 0) {
            probe_.set_goal({});
            return format("stopped by signal {}\n", stop_signal()) + where();
        }
        // The && leaves `ended` alone for a stretch that ended mid-frame. With frames = 2 the
        // first full frame makes it 1 and the second returns. A limit of 0 would never match,
        // which is why the commands refuse it.
        if (frame_ended && ++ended == frames) {
            probe_.set_goal({});
            if (to_a_stop) return format("no stop in {} frames\n", frames) + where();
            return format("frame {}, cycle {}\n", frames_, machine_.cycle_counter()) + where();
        }
    }
}

std::string Debugger::cmd_break(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    const std::string_view usage = "break LOC [if COND]";
    // Exactly two words means "if" with nothing behind it, which is refused along with any other
    // second word.
    if (args.empty() || (args.size() > 1 && (args[1] != "if" || args.size() == 2)))
        throw CommandError(format("usage: {}", usage));
    // Takes the next number without using it up; the counter moves only once the address and the
    // condition have been accepted, so a refused command leaves no gap.
    Breakpoint b{probe_.next_id, location(args[0], symbols_), std::nullopt, {}};
    if (b.address % 2 != 0)
        throw CommandError(
            format("{} is odd: an instruction starts at an even address", describe(b.address, symbols_)));
    if (args.size() > 1) {
        // The condition is cut from the original text, not joined from the words, so its inner
        // spacing reaches the parser and the listing as typed.
        std::string_view condition = text.substr(args[2].data() - text.data());
        // Drops trailing blanks: "r1 == 3" with two behind it has size 9 and its last character at
        // 6, so 9 - 6 - 1 = 2 go. args[2] exists, so a character is always found.
        condition.remove_suffix(condition.size() - condition.find_last_not_of(" \t\r") - 1);
        std::string error;
        b.condition = parse_condition(condition, symbols_, error);
        if (!b.condition) throw CommandError(error);
        b.condition_text = format(" if {}", condition);
    }
    ++probe_.next_id;
    probe_.breakpoints.push_back(b);
    return format("breakpoint {} at {}{}\n", b.id, describe(b.address, symbols_), b.condition_text);
}

std::string Debugger::cmd_delete(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "delete [N]");
    // Without a number everything goes, but next_id is left as it is, so later breakpoints do not
    // take over old numbers.
    if (args.empty()) {
        probe_.breakpoints.clear();
        probe_.watchpoints.clear();
        return "deleted all\n";
    }
    const uint32_t id = number(args[0], "number");
    // Breakpoints and watchpoints draw their ids from the same counter, so a number alone says
    // which one is meant and both lists have to be searched.
    const auto gone_b = std::erase_if(probe_.breakpoints, [id](const Breakpoint& b) { return b.id == id; });
    const auto gone_w = std::erase_if(probe_.watchpoints, [id](const Watchpoint& w) { return w.id == id; });
    if (gone_b + gone_w == 0) throw CommandError(format("no breakpoint or watchpoint {}", id));
    return format("deleted {}\n", id);
}

std::string Debugger::cmd_info(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    // The three words accepted give the same list, with breakpoints and watchpoints together.
    if (args.size() != 1 || (args[0] != "break" && args[0] != "breakpoints" && args[0] != "watch"))
        throw CommandError("usage: info break");
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const Breakpoint& b : probe_.breakpoints)
        lines.emplace_back(b.id,
                           format("{} break {}{}\n", b.id, describe(b.address, symbols_), b.condition_text));
    // Indexed by the value of WatchKind, so the order here must follow the order of the
    // enumerators.
    constexpr std::array<std::string_view, 3> k_kinds{"read", "write", "access"};
    for (const Watchpoint& w : probe_.watchpoints) {
        lines.emplace_back(
            w.id, format("{} watch {} {}, {} bytes\n", w.id, k_kinds[static_cast<std::size_t>(w.kind)],
                         describe(w.address, symbols_), w.length));
    }
    // Pairs sort by their first member, the id, which mixes the two kinds back into the order they
    // were set.
    std::sort(lines.begin(), lines.end());
    std::string out = lines.empty() ? "no breakpoints or watchpoints\n" : "";
    for (const auto& [id, line] : lines)
        out += line;
    return out;
}

std::string Debugger::cmd_watch(std::string_view text) {
    std::vector<std::string_view> args = words(text);
    const std::string_view usage = "watch [read|write|access] LOC [LEN]";
    WatchKind kind = WatchKind::write;
    std::string_view kind_name = "write";
    if (!args.empty() && (args[0] == "read" || args[0] == "write" || args[0] == "access")) {
        kind = args[0] == "read"    ? WatchKind::read
               : args[0] == "write" ? WatchKind::write
                                    : WatchKind::access;
        kind_name = args[0];
        // With the optional kind removed, LOC is args[0] and LEN args[1] whether or not a kind was
        // given.
        args.erase(args.begin());
    }
    if (args.empty() || args.size() > 2) throw CommandError(format("usage: {}", usage));
    const uint32_t address = location(args[0], symbols_);
    const uint32_t length = args.size() == 2 ? number(args[1], "length") : 1;
    if (length == 0) throw CommandError("a watch covers at least 1 byte");
    // The number is used up here at once, because nothing after this point can refuse the command.
    const Watchpoint w{probe_.next_id++, kind, address, length};
    probe_.watchpoints.push_back(w);
    return format("watchpoint {}: {} {}, {} bytes\n", w.id, kind_name, describe(address, symbols_), length);
}

std::string Debugger::cmd_step(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "step [N]");
    const uint32_t n = args.empty() ? 1 : number(args[0], "count");
    if (n == 0) throw CommandError("step needs a count above 0");
    // Keeps the count, so a blank line after "step 5" steps 5 again. It is set after the checks: a
    // refused step is not repeated.
    repeat_ = format("step {}", n);
    Goal goal;
    goal.kind = Goal::Kind::steps;
    goal.steps = n;
    return run(goal, k_continue_frames, true);
}

std::string Debugger::cmd_next(std::string_view text) {
    expect_at_most(words(text), 0, "next");
    repeat_ = "next";
    Goal goal;
    goal.kind = Goal::Kind::depth;
    // The goal is today's call depth, so instructions inside a call or interrupt, where the stack
    // is deeper, do not end the run.
    goal.depth = probe_.frames().size();
    return run(goal, k_continue_frames, true);
}

std::string Debugger::cmd_finish(std::string_view text) {
    expect_at_most(words(text), 0, "finish");
    // Also guards the subtraction below: the size is unsigned, and 0 - 1 would wrap to a depth
    // that is no real one.
    if (probe_.frames().empty()) throw CommandError("no call or interrupt seen to finish");
    Goal goal;
    goal.kind = Goal::Kind::depth;
    // One frame fewer than now: with three calls under way the goal is depth 2, where cmd_next()
    // would ask for 3.
    goal.depth = probe_.frames().size() - 1;
    return run(goal, k_continue_frames, true);
}

std::string Debugger::cmd_continue(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "continue [FRAMES]");
    const uint64_t frames = args.empty() ? k_continue_frames : number(args[0], "frame count");
    if (frames == 0) throw CommandError("continue needs a frame count above 0");
    // An empty goal adds no stop of its own, which leaves the breakpoints, the watchpoints and the
    // other ends of run().
    return run(Goal{}, frames, true);
}

std::string Debugger::cmd_until(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.size() != 1) throw CommandError("usage: until LOC");
    Goal goal;
    goal.kind = Goal::Kind::address;
    goal.address = location(args[0], symbols_);
    return run(goal, k_continue_frames, true);
}

// Shared by the reverse commands. travel_ moves the machine and says which frame it landed in;
// frames_ must follow, since later runs, presses and history queries pass it back to travel_.
std::string Debugger::go_back(TimeTravel::Back back, uint64_t n) {
    const TimeTravel::Landing landing = travel_.go_back(back, n, frames_);
    frames_ = landing.frames;
    return (landing.stop.empty() ? std::string{} : landing.stop + "\n") + where();
}

std::string Debugger::cmd_reverse_step(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "reverse-step [N]");
    const uint32_t n = args.empty() ? 1 : number(args[0], "count");
    if (n == 0) throw CommandError("reverse-step needs a count above 0");
    return go_back(TimeTravel::Back::step, n);
}

std::string Debugger::cmd_reverse_next(std::string_view text) {
    expect_at_most(words(text), 0, "reverse-next");
    return go_back(TimeTravel::Back::next, 1);
}

std::string Debugger::cmd_reverse_finish(std::string_view text) {
    expect_at_most(words(text), 0, "reverse-finish");
    return go_back(TimeTravel::Back::finish, 1);
}

std::string Debugger::cmd_reverse_continue(std::string_view text) {
    expect_at_most(words(text), 0, "reverse-continue");
    // Without either there is no hit to look for, so the command is refused before travel_ starts
    // searching.
    if (probe_.breakpoints.empty() && probe_.watchpoints.empty())
        throw CommandError("no breakpoints or watchpoints to go back to");
    return go_back(TimeTravel::Back::hit, 1);
}

std::string Debugger::cmd_last_write(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.empty() || args.size() > 2) throw CommandError("usage: last-write LOC [LEN]");
    const uint32_t address = location(args[0], symbols_);
    const uint32_t length = args.size() == 2 ? number(args[1], "length") : 1;
    if (length == 0) throw CommandError("a write covers at least 1 byte");
    const std::optional<TimeTravel::Write> write = travel_.last_write(address, length, frames_);
    // No result only covers the history travel_ can reach, so the answer names the cycle it goes
    // back to rather than claiming there was no write at all.
    if (!write)
        return format("no write to {} since cycle {}\n", describe(address, symbols_), travel_.reach());
    // Writes under an exception entry are its pushes, made as the instruction before it ended.
    const std::string_view by = write->by_entry ? "by an exception entry after" : "by";
    // Shows the address and width of the write itself, which can differ from the range asked for.
    return format("{} bytes at {} = 0x{:X}, cycle {}, frame {}, {}\n", write->width,
                  describe(write->address, symbols_), write->value, write->cycle, write->frames, by) +
           instruction_at(write->pc).line + "\n";
}

std::string Debugger::cmd_frame(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "frame [N]");
    const uint64_t frames = args.empty() ? 1 : number(args[0], "frame count");
    if (frames == 0) throw CommandError("frame needs a count above 0");
    // Shares the empty goal of cmd_continue(), so a breakpoint can end it before the N frames are
    // up; `false` makes the full count the expected outcome.
    return run(Goal{}, frames, false);
}

std::string Debugger::cmd_cycles(std::string_view text) {
    expect_at_most(words(text), 0, "cycles");
    return format("cycle {}, frame {}\n", machine_.cycle_counter(), frames_);
}

std::string Debugger::cmd_regs(std::string_view text) {
    expect_at_most(words(text), 0, "regs");
    const CpuState& s = debug_.cpu();
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        std::string name = format("r{}", i);
        // Pads "r0" to the width of "r10", so the columns line up; four registers share a line.
        name.resize(3, ' ');
        out += format("{} 0x{:08X}{}", name, s.r[i], i % 4 == 3 ? "\n" : "  ");
    }
    out += format("sp  0x{:08X}  alr 0x{:08X}  ahr 0x{:08X}\n", s.sp, s.alr, s.ahr);
    out += format("psr 0x{:08X} {} il={}\n", s.psr, flag_text(s.psr, k_psr_flags),
                  (s.psr & k_psr_il_mask) >> k_psr_il_shift);
    out += format("pc  {}\n", describe(s.pc, symbols_));
    return out;
}

std::string Debugger::cmd_set(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.size() != 2) throw CommandError("usage: set REG VALUE");
    const CpuRegister* reg = MachineDebug::register_named(args[0]);
    if (!reg) throw CommandError(format("unknown register '{}'", args[0]));
    const uint32_t value = value_of(args[1], symbols_);
    debug_.set(*reg, value);
    // From here on the state no longer follows from what the guest executed, so travel_ has to
    // hear of it after the write is made.
    travel_.rewritten(frames_);
    return format("{} = 0x{:08X}\n", reg->name, value);
}

std::string Debugger::cmd_x(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.empty() || args.size() > 2) throw CommandError("usage: x LOC [LEN]");
    const uint32_t address = location(args[0], symbols_);
    const uint32_t length = args.size() == 2 ? number(args[1], "length") : 64;
    if (length == 0 || length > 0x10000) throw CommandError("length must be 1 to 65536");
    std::string out;
    for (uint32_t row = 0; row < length; row += 16) {
        std::string hex;
        std::string ascii;
        // The second limit cuts the last row short: with length 20, row 16 holds only 4 bytes.
        for (uint32_t i = row; i < row + 16 && i < length; ++i) {
            const uint8_t b = probe_.peek8(address + i);
            hex += format(" {:02X}", b);
            ascii += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        // A full row takes 16 * 3 = 48 characters, and padding a shorter one to that keeps the
        // ASCII column in place.
        hex.resize(48, ' ');
        out += format("0x{:08X}:{}  {}\n", address + row, hex, ascii);
    }
    // Moves the repeat on by what was shown: after "x 0x100 64" a blank line runs "x 0x140 64".
    repeat_ = format("x 0x{:X} {}", address + length, length);
    return out;
}

std::string Debugger::cmd_poke(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.size() < 2) throw CommandError("usage: poke LOC BYTE...");
    const uint32_t address = location(args[0], symbols_);
    // The values are all parsed and checked before the first write, so a mistyped byte leaves
    // memory as it was.
    std::vector<uint8_t> bytes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const uint32_t b = value_of(args[i], symbols_);
        // Negative values arrive as 32-bit two's complement: -128 is 0xFFFFFF80 and passes, -129
        // is 0xFFFFFF7F and is refused. Without the sign the limit is 255. The cast below keeps
        // the low 8 bits.
        if (args[i].starts_with('-') ? b < 0xFFFFFF80u : b > 0xFF)
            throw CommandError(format("bad byte '{}': a byte is -128 to 255", args[i]));
        bytes.push_back(static_cast<uint8_t>(b));
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!machine_.poke(address + static_cast<uint32_t>(i), bytes[i]))
            throw CommandError(format("0x{:08X} is not RAM", address + i));
    }
    travel_.rewritten(frames_);
    return format("wrote {} bytes at {}\n", bytes.size(), describe(address, symbols_));
}

std::string Debugger::cmd_disas(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 2, "disas [LOC] [N]");
    const uint32_t pc = debug_.cpu().pc;
    // The mask rounds an odd location down to the even address where a word starts.
    const uint32_t from = args.empty() ? pc : location(args[0], symbols_) & ~1u;
    const uint32_t n = args.size() == 2 ? number(args[1], "count") : 8;
    if (n == 0 || n > 4096) throw CommandError("count must be 1 to 4096");
    std::string out;
    for (uint32_t i = 0, address = from; i < n; ++i) {
        const Shown shown = instruction_at(address);
        // Marks the instruction that contains PC, even when PC stands behind a prefix: from 0x100
        // with size 4, PC 0x102 gives 2 < 4. A PC below the address wraps to a huge unsigned value
        // and gets no mark.
        out += (pc - address < shown.size ? "=> " : "   ") + shown.line + "\n";
        address += shown.size;
    }
    return out;
}

std::string Debugger::cmd_bt(std::string_view text) {
    expect_at_most(words(text), 0, "bt");
    // Each frame where it stands: the current code at PC, each caller at its call or where its interrupt
    // was taken, down to the outermost code.
    const std::vector<CallFrame>& frames = probe_.frames();
    const uint32_t pc = debug_.cpu().pc;
    std::string out = format("#0  {}{}\n", describe(pc, symbols_), source_note(pc, symbols_));
    // The innermost call is at the back of the vector, so it is walked from the end while the
    // printed numbers rise: of three frames, index 2 is #1 and index 0 is #3. Testing before the
    // decrement keeps the unsigned index from running below zero.
    for (std::size_t i = frames.size(); i-- > 0;) {
        const CallFrame& f = frames[i];
        const std::string how = f.interrupt ? format("interrupt {}", f.vector) : "call";
        out += format("#{}  {}  {}{}\n", frames.size() - i, describe(f.caller, symbols_), how,
                      source_note(f.caller, symbols_));
    }
    return out;
}

std::string Debugger::cmd_io(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    expect_at_most(args, 1, "io [DEVICE]");
    const std::span<const Machine::IoDevice> devices = Machine::io_devices();
    std::string out;
    if (args.empty()) {
        for (const Machine::IoDevice& d : devices)
            out += format("{}  {}\n", d.name, d.what);
        return out;
    }
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const Machine::IoDevice& d) { return d.name == args[0]; });
    if (device == devices.end()) throw CommandError(format("unknown device '{}' (io lists them)", args[0]));
    for (const IoRegister& reg : device->registers) {
        // A register of one or two bytes as a number, a span of storage as its bytes.
        std::string value;
        if (reg.bytes <= 2) {
            const uint32_t low = probe_.peek8(reg.address);
            // Two-byte registers are put together low byte first. The two blanks after a one-byte
            // value make up for the digits it lacks, so the names align.
            value = reg.bytes == 1 ? format("0x{:02X}  ", low)
                                   : format("0x{:04X}", low | probe_.peek8(reg.address + 1) << 8);
        } else {
            for (uint32_t i = 0; i < reg.bytes; ++i)
                value += format("{}{:02X}", i == 0 ? "" : " ", probe_.peek8(reg.address + i));
        }
        out += format("0x{:06X}  {}  {}: {}\n", reg.address, value, reg.name, reg.fields);
    }
    return out;
}

std::string Debugger::cmd_reports(std::string_view text) {
    expect_at_most(words(text), 0, "reports");
    std::string out;
    for (const ReportLog::Site& site : debug_.report_sites())
        out += format("{} x {} at {}\n", site.count, site.id, describe(site.address, symbols_));
    // Reports counted outside the listed sites have no address to show, so only their number is
    // given.
    if (debug_.reports_elsewhere() != 0)
        out += format("{} more at other sites\n", debug_.reports_elsewhere());
    return out.empty() ? "no reports\n" : out;
}

std::string Debugger::cmd_press(std::string_view text) {
    // Adds to what is already held and changes only the set; the guest sees it when run() next
    // passes it on.
    pressed_ |= buttons(text, "press");
    return format("held:{}\n", held_names());
}

std::string Debugger::cmd_release(std::string_view text) {
    pressed_ &= ~buttons(text, "release");
    return format("held:{}\n", held_names());
}

std::string Debugger::held_names() const {
    std::string names;
    for (const ButtonName& button : k_buttons) {
        // Each name brings its own leading blank, which is why the callers write "held:" with none
        // after it.
        if ((pressed_ & button_bit(button.button)) != 0) names += format(" {}", button.name);
    }
    return names.empty() ? " none" : names;
}

std::string Debugger::cmd_screenshot(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.size() != 1) throw CommandError("usage: screenshot FILE.png");
    // output_ takes its picture as a frame ends in run(), so after a stop in mid-frame this is
    // still the last finished one.
    output_.write_png(std::string(args[0]));
    return format("wrote {}\n", args[0]);
}

std::string Debugger::cmd_trace(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    if (args.empty() || args.size() > 2) throw CommandError("usage: trace FILE [N] | trace off");
    // The probe must let go of the file before it is closed, or it would hold a dead pointer. This
    // happens ahead of the checks on the new arguments, so a new trace, even a refused one, ends
    // the old.
    probe_.trace_to(nullptr, 0);
    if (trace_file_ != nullptr) std::fclose(trace_file_);
    trace_file_ = nullptr;
    if (args[0] == "off") return "trace off\n";
    const uint64_t n = args.size() == 2 ? number(args[1], "count") : k_default_trace;
    if (n == 0) throw CommandError("trace needs a count above 0");
    const std::string path(args[0]);
    // Asked before the file is opened, so that the answer can give the reason a path cannot be
    // written.
    if (const std::string problem = output_problem(path); !problem.empty())
        throw CommandError(format("'{}' cannot be written: {}", path, problem));
    trace_file_ = std::fopen(path.c_str(), "w");
    if (trace_file_ == nullptr) throw CommandError(format("cannot write '{}'", args[0]));
    probe_.trace_to(trace_file_, n);
    return format("tracing at most {} instructions to {}\n", n, args[0]);
}

std::string Debugger::cmd_profile(std::string_view text) {
    const std::vector<std::string_view> args = words(text);
    const std::string_view usage = "usage: profile start|stop|report [OUT]";
    if (args.empty() || args.size() > 2) throw CommandError(std::string(usage));
    if (args[0] == "start" && args.size() == 1) {
        probe_.start_profile();
        return format("profiling from cycle {}\n", machine_.cycle_counter());
    }
    if (args[0] == "stop" && args.size() == 1) {
        if (!probe_.profiling()) throw CommandError("not profiling");
        probe_.stop_profile();
        return format("profile stopped at cycle {}\n", machine_.cycle_counter());
    }
    if (args[0] != "report") throw CommandError(std::string(usage));
    // Does not ask whether a profile is running, so a report can be had both during profiling and
    // after it has stopped.
    const Profiler& profile = probe_.profile();
    if (args.size() == 1) return profile.table(symbols_);
    write_profile(profile, symbols_, std::string(args[1]));
    return format("wrote {}.txt, {}.folded and {}.svg\n", args[1], args[1], args[1]);
}

std::string Debugger::cmd_reset(std::string_view text) {
    expect_at_most(words(text), 0, "reset");
    // Goes through the probe rather than straight to the machine, as the probe keeps a call stack
    // of its own. frames_ is not set back, so the session's count goes on across a reset.
    probe_.reset_machine();
    travel_.rewritten(frames_);
    return "the machine is reset\n" + where();
}

std::string Debugger::cmd_help(std::string_view) {
    return std::string(k_help);
}

std::string Debugger::cmd_quit(std::string_view) {
    // Only raises the flag; the object stays usable, and ending the session is left to whoever
    // calls execute().
    quit_ = true;
    return {};
}

}  // namespace vantle

#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "machine/machine_debug.h"
#include "workbench/handheld.h"
#include "workbench/probe.h"
#include "workbench/symbols.h"
#include "workbench/time_travel.h"

namespace vantle {

// The monitor behind vantle-debug: one command a line, with GDB's names, answered in stable text. A
// command it cannot take gets one line saying why, and the session goes on.
class Debugger {
  public:
    // `print` receives the bytes of --print-at while the guest runs; null when none was asked for.
    Debugger(Machine& machine, const Symbols& symbols, std::FILE* print, std::optional<uint32_t> print_at);
    ~Debugger();

    // The answer to one command line, each line ending in '\n'. A blank line repeats the last command
    // where that was step, next or x (x going on from where it ended), and is empty otherwise.
    std::string execute(std::string_view line);
    bool quit() const { return quit_; }

  private:
    // Runs until a stop or for `frames` frames; running them all is a failure only `to_a_stop`.
    std::string run(const Goal& goal, uint64_t frames, bool to_a_stop);
    std::string where();
    // The instruction at `address`, with the EXT prefixes there folded into the word they widen: its
    // line (address, words, text with its target named, source) and its size in bytes.
    struct Shown {
        std::string line;
        uint32_t size;
    };
    Shown instruction_at(uint32_t address);
    // The buttons held, in the order the tools list them: " a start", or " none".
    std::string held_names() const;

    std::string cmd_break(std::string_view args);
    std::string cmd_delete(std::string_view args);
    std::string cmd_info(std::string_view args);
    std::string cmd_watch(std::string_view args);
    std::string cmd_step(std::string_view args);
    std::string cmd_next(std::string_view args);
    std::string cmd_finish(std::string_view args);
    std::string cmd_continue(std::string_view args);
    std::string cmd_until(std::string_view args);
    std::string cmd_reverse_step(std::string_view args);
    std::string cmd_reverse_next(std::string_view args);
    std::string cmd_reverse_finish(std::string_view args);
    std::string cmd_reverse_continue(std::string_view args);
    std::string cmd_last_write(std::string_view args);
    std::string go_back(TimeTravel::Back back, uint64_t n);
    std::string cmd_frame(std::string_view args);
    std::string cmd_cycles(std::string_view args);
    std::string cmd_regs(std::string_view args);
    std::string cmd_set(std::string_view args);
    std::string cmd_x(std::string_view args);
    std::string cmd_poke(std::string_view args);
    std::string cmd_disas(std::string_view args);
    std::string cmd_bt(std::string_view args);
    std::string cmd_io(std::string_view args);
    std::string cmd_reports(std::string_view args);
    std::string cmd_press(std::string_view args);
    std::string cmd_release(std::string_view args);
    std::string cmd_screenshot(std::string_view args);
    std::string cmd_trace(std::string_view args);
    std::string cmd_profile(std::string_view args);
    std::string cmd_reset(std::string_view args);
    std::string cmd_help(std::string_view args);
    std::string cmd_quit(std::string_view args);

    Machine& machine_;
    MachineDebug debug_;
    const Symbols& symbols_;
    Probe probe_;
    FrameOutput output_;
    TimeTravel travel_;
    uint32_t pressed_ = 0;
    uint64_t frames_ = 0;
    std::FILE* trace_file_ = nullptr;
    std::FILE* print_;
    std::string repeat_;  // what a blank line runs again
    bool quit_ = false;
};

}  // namespace vantle

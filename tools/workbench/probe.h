#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_debug.h"
#include "workbench/profiler.h"
#include "workbench/symbols.h"

namespace vantle {

// " n=0 z=1" for each of the flags n, z, v, c and ie among the PSR bits `which`, in that order.
std::string flag_text(uint32_t psr, uint32_t which);
// The PSR bits flag_text names.
inline constexpr uint32_t k_psr_flags = k_psr_n | k_psr_z | k_psr_v | k_psr_c | k_psr_ie;

enum class Compare { eq, ne, lt, le, gt, ge };
// A breakpoint's condition: comparisons of registers, flags, memory and values, joined by && and ||, its
// terms in postfix order.
struct Condition {
    struct Term {
        enum class Kind { value, reg, flag, memory, compare, both, either } kind;
        uint32_t value = 0;                // a value, a flag's PSR bit, or memory's address
        const CpuRegister* reg = nullptr;  // a register, or the one memory is read through
        uint32_t width = 0;                // memory: 1, 2 or 4 bytes
        Compare compare = Compare::eq;
        bool is_signed = false;  // compares as signed numbers, for a negative value on either side
    };
    std::vector<Term> terms;
};
// COND as `break LOC if COND` takes it: `r1 == 3`, `z`, `byte [flag] != 0 && (r2 < -1 || [count] >= limit)`.
// Null with a one-line reason in `error`.
std::optional<Condition> parse_condition(std::string_view text, const Symbols& symbols, std::string& error);

struct Breakpoint {
    uint32_t id;
    uint32_t address;
    std::optional<Condition> condition;
    std::string condition_text;
};

enum class WatchKind { read, write, access };
struct Watchpoint {
    uint32_t id;
    WatchKind kind;
    uint32_t address;
    uint32_t length;
};

// A call or an interrupt under way: where it went, where the call was made, whether an interrupt.
struct CallFrame {
    uint32_t entry;
    uint32_t caller;
    bool interrupt;
    int vector;
};

// What a run is to stop at besides breakpoints and watchpoints.
struct Goal {
    enum class Kind { none, steps, depth, address } kind = Kind::none;
    uint64_t steps = 0;     // instructions left to execute
    std::size_t depth = 0;  // stop once the call stack is no deeper than this, after one instruction
    uint32_t address = 0;
};

// The stop of a run that Ctrl-C broke into, before the next instruction.
inline constexpr std::string_view k_break_in_stop = "interrupted by Ctrl-C";

// Watches a machine through the events its debug interface tells: keeps the call stack from the calls,
// returns and exception entries, stops at breakpoints, watchpoints and goals, and feeds the trace, the
// profiler and the print address. It changes nothing the guest sees.
class Probe final : public MachineObserver {
  public:
    Probe(Machine& machine, const Symbols& symbols);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The reason the machine last paused, once; null when it has not paused since.
    std::optional<std::string> take_stop();
    // Resets the machine, as its reset button does: no call is under way after it, and the profile
    // charges the cycles before it.
    void reset_machine();
    void set_goal(const Goal& goal);

    const std::vector<CallFrame>& frames() const { return frames_; }
    std::vector<Breakpoint> breakpoints;
    std::vector<Watchpoint> watchpoints;
    uint32_t next_id = 1;

    // Writes one line per instruction to `out` (owned by the caller), at most `count` lines, of
    // instructions inside [low, high]; null stops tracing.
    void trace_to(std::FILE* out, uint64_t count, uint32_t low = 0, uint32_t high = 0xFFFFFFFF);
    bool tracing() const { return trace_ != nullptr; }

    void start_profile();
    void stop_profile();
    bool profiling() const { return profiling_; }
    // Brings the profile up to the present; its total then equals the cycles run while profiling.
    const Profiler& profile();

    // Copies each byte stored to `address` to `out`.
    void print_at(uint32_t address, std::FILE* out) {
        print_address_ = address;
        print_out_ = out;
    }

    // Memory as the guest sees it, read without the watchpoints seeing it.
    uint8_t peek8(uint32_t address) { return machine_.peek(address); }
    uint32_t peek32(uint32_t address);

    bool hear(const MachineEvent& event) override;

    // What the probe knows of the run at one point: the call stack and the instruction under way. Kept
    // beside a snapshot of the machine, it lets the run go on from there as it went on the first time.
    struct Saved {
        std::vector<CallFrame> frames;
        std::vector<MachineEvent> branches;
        bool pending;
        uint32_t pc;
        uint16_t word;
        uint64_t began;
        bool halted;
        bool resuming;
        std::optional<std::string> watch_hit;
    };
    Saved save() const;
    void restore(const Saved& saved);
    // While replaying, the probe keeps the call stack and finds its stops, but writes no trace, charges no
    // profile and prints nothing: all of that was done when the run went by the first time.
    void set_replaying(bool replaying) { replaying_ = replaying; }

  private:
    struct Access {
        bool write;
        uint32_t address;
        uint32_t value;
        uint32_t width;
    };
    bool before(const MachineEvent& instruction);
    // Accounts for the instruction that ran since the last one, and for the calls, returns and entries it
    // made: cycles, call stack, trace.
    void settle(uint64_t now);
    std::optional<std::string> stop_here(uint32_t pc);
    bool holds(const Condition& condition);
    void push_frame(const CallFrame& frame);
    void pop_frame();
    void trace_line();
    void see(bool write, uint32_t address, uint32_t value, uint32_t width);
    uint32_t function_of(uint32_t entry) const { return symbols_.start_at(entry).value_or(entry); }

    Machine& machine_;
    MachineDebug debug_;
    const Symbols& symbols_;
    Goal goal_;
    std::optional<std::string> stop_;
    std::optional<std::string> watch_hit_;
    bool resuming_ = false;
    bool replaying_ = false;

    // The instruction under way since the last instruction event.
    bool pending_ = false;
    uint32_t pc_ = 0;
    uint16_t word_ = 0;
    uint64_t began_ = 0;
    CpuState before_;
    bool halted_ = false;
    // The calls, returns and entries told since the instruction began, which settle applies.
    std::vector<MachineEvent> branches_;
    std::vector<CallFrame> frames_;

    std::FILE* trace_ = nullptr;
    uint64_t trace_left_ = 0;
    uint32_t trace_low_ = 0;
    uint32_t trace_high_ = 0;
    std::array<Access, 8> accesses_{};
    std::size_t access_count_ = 0;

    bool profiling_ = false;
    uint64_t charged_to_ = 0;
    Profiler profiler_;

    std::optional<uint32_t> print_address_;
    std::FILE* print_out_ = nullptr;
};

}  // namespace vantle

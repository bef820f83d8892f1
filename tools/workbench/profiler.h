#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workbench/symbols.h"

namespace vantle {

// Cycles per call path. Functions are keyed by their start address (the label at or below where a call
// or an interrupt went); every cycle is charged to the path running when it was spent, so the paths'
// cycles add up to the cycles run while profiling.
class Profiler {
  public:
    // The function key of the time spent halted.
    static constexpr uint32_t k_halted = 0xFFFFFFFE;

    // Starts over, with `path` (the functions on the call stack, outermost first) running.
    void start(const std::vector<uint32_t>& path);
    void enter(uint32_t function);
    void leave();
    void charge(uint64_t cycles) { nodes_[current_].self += cycles; }
    // Cycles of a halt or slp and the sleep after it: charged to "(halted)" within the running path.
    void charge_halted(uint64_t cycles) { nodes_[child(current_, k_halted)].self += cycles; }
    uint64_t total() const;

    struct FunctionCycles {
        uint32_t function;
        uint64_t calls;
        uint64_t self;
        uint64_t inclusive;  // each cycle once, however deep the function recurses
    };
    // Per function, most self cycles first.
    std::vector<FunctionCycles> functions() const;
    // The same as text, with each function's share of the total.
    std::string table(const Symbols& symbols) const;
    // "outer;inner CYCLES" for every path that spent cycles itself.
    std::string folded(const Symbols& symbols) const;
    // The paths as a flame graph: outermost at the bottom, widths proportional to inclusive cycles.
    std::string flame_graph(const Symbols& symbols) const;

  private:
    struct Node {
        uint32_t function;
        uint32_t parent;
        uint64_t self = 0;
        uint64_t calls = 0;
        std::vector<uint32_t> children;
    };
    uint32_t child(uint32_t parent, uint32_t function);
    uint64_t inclusive(uint32_t node) const;

    std::vector<Node> nodes_;
    std::vector<uint32_t> stack_;  // node of each level; nodes_[0] is the root above every path
    uint32_t current_ = 0;
};

// Writes OUT.txt (the table), OUT.folded and OUT.svg; throws std::runtime_error naming a file it
// cannot write.
void write_profile(const Profiler& profile, const Symbols& symbols, const std::string& out);

// A function's name for the tables: its label, or its address where it has none.
std::string function_name(uint32_t function, const Symbols& symbols);

}  // namespace vantle

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbench/symbols.h"

namespace vantle {

// Cycles per call path. Functions are keyed by their start address (the label at or below where a call
// or an interrupt went); every cycle is charged to the path running when it was spent, so the paths'
// cycles add up to the cycles run while profiling. Paths are at most k_max_depth calls deep, the depth of
// calls the probe keeps: a call deeper than that takes the deepest place in its caller's stead, so that
// a guest that calls without returning profiles in bounded memory, with one path per call seen at most.
// Every walk over the paths is a loop, however deep they go.
class Profiler {
  public:
    // The function key of the time spent halted.
    static constexpr uint32_t k_halted = 0xFFFFFFFE;
    static constexpr std::size_t k_max_depth = 4096;

    // Starts over, with `path` (the functions on the call stack, outermost first; the innermost
    // k_max_depth of them) running.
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
    // "outer;inner CYCLES" for every path that spent cycles itself: a line for each path, each at most
    // k_max_depth functions long.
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
    // Each node's cycles and its descendants', by node.
    std::vector<uint64_t> inclusive() const;
    // Visits the nodes depth first, each before its children and these in order: `enter(node, depth)`,
    // then its children, then `leave(node)`.
    template <typename Enter, typename Leave>
    void walk(Enter enter, Leave leave) const;

    std::vector<Node> nodes_;
    std::vector<uint32_t> stack_;  // node of each level; nodes_[0] is the root above every path
    uint32_t current_ = 0;
    uint64_t beyond_ = 0;  // calls under way past k_max_depth
};

// Writes OUT.txt (the table), OUT.folded and OUT.svg; throws std::runtime_error naming a file it
// cannot write.
void write_profile(const Profiler& profile, const Symbols& symbols, const std::string& out);

// A function's name for the tables: its label, or its address where it has none.
std::string function_name(uint32_t function, const Symbols& symbols);

}  // namespace vantle

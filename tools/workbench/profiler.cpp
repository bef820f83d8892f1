/*
 * Grows a tree of call paths from call, return and cycle events, and turns it into a text table,
 * folded stack lines and an SVG flame graph. The index current_ says where cycles go; enter moves
 * it to a callee's node and leave takes it back by way of stack_. start has to come first, since
 * the event methods index nodes_ unchecked, while the reports cope with an empty tree. The reports
 * change nothing: they sum subtrees with inclusive and visit the nodes with walk.
 */
#include "workbench/profiler.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "diag/text_format.h"
#include "host/host_files.h"

namespace vantle {

namespace {

constexpr uint32_t k_root_function = 0xFFFFFFFF;

// "12.34": a share in hundredths of a percent, without floating point in the stable text.
std::string percent(uint64_t part, uint64_t whole) {
    // Adding half of whole rounds to the nearest hundredth: 2 of 3 gives (20000 + 1) / 3 = 6667,
    // shown as 66.67. An empty profile shows 0.00 instead of dividing by zero.
    const uint64_t hundredths = whole == 0 ? 0 : (part * 10000 + whole / 2) / whole;
    return format("{}.{:02}", hundredths / 100, hundredths % 100);
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string function_name(uint32_t function, const Symbols& symbols) {
    if (function == Profiler::k_halted) return "(halted)";
    const std::string name = symbols.name_at(function);
    return name.empty() ? format("0x{:08X}", function) : name;
}

// The functions of path get nodes but no calls counted, as they were entered before profiling
// began. With 5000 of them the outermost 904 are dropped.
void Profiler::start(const std::vector<uint32_t>& path) {
    nodes_.assign(1, Node{k_root_function, 0, 0, 0, {}});
    stack_.assign(1, 0);
    current_ = 0;
    beyond_ = 0;
    const std::size_t skipped = path.size() > k_max_depth ? path.size() - k_max_depth : 0;
    for (auto function = path.begin() + static_cast<std::ptrdiff_t>(skipped); function != path.end();
         ++function) {
        current_ = child(current_, *function);
        stack_.push_back(current_);
    }
}

// Finds the node for function under parent or appends one. Appending keeps a parent's index below
// its children's, which inclusive relies on.
uint32_t Profiler::child(uint32_t parent, uint32_t function) {
    for (const uint32_t c : nodes_[parent].children) {
        if (nodes_[c].function == function) return c;
    }
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{function, parent, 0, 0, {}});
    // Indexed afresh, as the push_back may have moved the nodes.
    nodes_[parent].children.push_back(index);
    return index;
}

void Profiler::enter(uint32_t function) {
    if (stack_.size() > k_max_depth) {
        // As deep as paths go: the call runs in the deepest place, beside its caller.
        ++beyond_;
        current_ = child(nodes_[current_].parent, function);
        // Replacing the top instead of pushing keeps stack_ at the root and 4096 functions;
        // beyond_ remembers that this call has no level of its own.
        stack_.back() = current_;
    } else {
        current_ = child(current_, function);
        stack_.push_back(current_);
    }
    ++nodes_[current_].calls;
}

void Profiler::leave() {
    // Calls past the limit pushed nothing, so their returns must pop nothing. With two such calls
    // under way, two returns only count down and the third pops.
    if (beyond_ > 0) {
        --beyond_;
        return;
    }
    // A return from the function profiling started in leaves the root running.
    if (stack_.size() > 1) stack_.pop_back();
    current_ = stack_.back();
}

// Keeps the open nodes in a vector instead of recursing. The callbacks must not add nodes, since
// children is a reference into nodes_.
template <typename Enter, typename Leave>
void Profiler::walk(Enter enter, Leave leave) const {
    if (nodes_.empty()) return;
    // Each level's node and the next of its children to visit.
    std::vector<std::pair<uint32_t, std::size_t>> open{{0, 0}};
    enter(0u, std::size_t{0});
    while (!open.empty()) {
        auto& [node, next] = open.back();
        const std::vector<uint32_t>& children = nodes_[node].children;
        if (next == children.size()) {
            leave(node);
            open.pop_back();
            continue;
        }
        // next has to advance before emplace_back, which may move the vector it refers into.
        const uint32_t c = children[next++];
        enter(c, open.size());
        open.emplace_back(c, 0);
    }
}

// With self cycles of 5 in the root, 10 in its child and 20 in a grandchild, the sums are 35, 30
// and 20. Node 0 is left out of the backward pass because its parent field names itself.
std::vector<uint64_t> Profiler::inclusive() const {
    std::vector<uint64_t> sums(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        sums[i] = nodes_[i].self;
    // A child is always added after its parent, so one pass from the back sums every subtree.
    for (std::size_t i = nodes_.size(); i-- > 1;)
        sums[nodes_[i].parent] += sums[i];
    return sums;
}

uint64_t Profiler::total() const {
    return nodes_.empty() ? 0 : inclusive()[0];
}

// For a path A, B, A with self cycles 10, 5 and 7, A gets 17 self and 22 inclusive: the inner A
// adds its 7 to self but not again to inclusive.
std::vector<Profiler::FunctionCycles> Profiler::functions() const {
    const std::vector<uint64_t> sums = inclusive();
    std::map<uint32_t, FunctionCycles> rows;
    // A function's inclusive cycles count each path once, at its outermost appearance, so that
    // recursion does not count cycles twice: `open` counts each function's places on the path walked.
    std::unordered_map<uint32_t, uint32_t> open;
    walk(
        [&](uint32_t node, std::size_t) {
            // Cycles charged to the root itself belong to no function: they count in total but get
            // no row.
            if (node == 0) return;
            const Node& n = nodes_[node];
            FunctionCycles& row =
                rows.try_emplace(n.function, FunctionCycles{n.function, 0, 0, 0}).first->second;
            row.calls += n.calls;
            row.self += n.self;
            if (open[n.function]++ == 0) row.inclusive += sums[node];
        },
        [&](uint32_t node) {
            if (node != 0) --open[nodes_[node].function];
        });
    std::vector<FunctionCycles> sorted;
    for (const auto& [function, row] : rows)
        sorted.push_back(row);
    // rows is ordered by address and the sort is stable, so equal self cycles come out by
    // ascending address.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FunctionCycles& a, const FunctionCycles& b) { return a.self > b.self; });
    return sorted;
}

std::string Profiler::table(const Symbols& symbols) const {
    const uint64_t whole = total();
    std::string text = "        calls         self  self%    inclusive  incl%  function\n";
    for (const FunctionCycles& row : functions()) {
        text += format("{} {} {} {} {}  {}\n", padded(format("{}", row.calls), 13),
                       padded(format("{}", row.self), 12), padded(percent(row.self, whole), 6),
                       padded(format("{}", row.inclusive), 12), padded(percent(row.inclusive, whole), 6),
                       function_name(row.function, symbols));
    }
    text += format("total {} cycles\n", whole);
    return text;
}

std::string Profiler::folded(const Symbols& symbols) const {
    std::string text;
    std::string path;
    // The path's length before each level's name, to take the name off again.
    std::vector<std::size_t> lengths;
    walk(
        [&](uint32_t node, std::size_t) {
            // Pushed for the root too, because the leave callback pops once for every node.
            lengths.push_back(path.size());
            if (node == 0) return;
            const Node& n = nodes_[node];
            if (lengths.size() > 2) path += ';';
            path += function_name(n.function, symbols);
            if (n.self != 0) text += format("{} {}\n", path, n.self);
        },
        [&](uint32_t) {
            path.resize(lengths.back());
            lengths.pop_back();
        });
    return text;
}

std::string Profiler::flame_graph(const Symbols& symbols) const {
    constexpr uint32_t k_width = 1200;
    constexpr uint32_t k_row = 18;
    const std::vector<uint64_t> sums = inclusive();
    std::size_t depth = 0;
    walk([&](uint32_t, std::size_t level) { depth = std::max(depth, level); }, [](uint32_t) {});
    // With depth 3 the height is 96: the root's box is at y 78 and the deepest at 24, just below
    // the title.
    const auto height = static_cast<uint64_t>(depth + 1) * k_row + 24;
    const uint64_t whole = std::max<uint64_t>(nodes_.empty() ? 0 : sums[0], 1);
    std::string svg = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" font-family=\"monospace\" "
        "font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"#f8f8f0\"/>\n"
        "<text x=\"4\" y=\"16\">cycles by call path: {} in all</text>\n",
        k_width, height, whole);
    // Each box starts where the cycles before it end: x is a share of k_width in cycles. `first` is where
    // each node's box starts, `next` where the next child of each node open on the path goes.
    std::vector<uint64_t> first(nodes_.size(), 0);
    std::vector<uint64_t> next;
    walk(
        [&](uint32_t node, std::size_t level) {
            const Node& n = nodes_[node];
            if (!next.empty()) {
                first[node] = next.back();
                next.back() += sums[node];
            }
            // A node's own cycles take the left end of its box, and its children are laid out
            // after them.
            next.push_back(first[node] + n.self);
            const uint64_t span = sums[node];
            const uint64_t x = first[node] * k_width / whole;
            // Subtracting rounded edges lets neighbours meet without gaps: of 1000 cycles, a box
            // from 100 to 350 gets x 120 and w 300, and the next one starts at 420.
            const uint64_t w = (first[node] + span) * k_width / whole - x;
            // Too narrow to draw, but next already has this node's entry for the leave callback to
            // pop.
            if (w < 1) return;
            const std::string name = node == 0 ? "all" : function_name(n.function, symbols);
            const uint64_t y = height - (level + 1) * k_row;
            const uint32_t hue = std::hash<std::string>{}(name) % 60;
            svg += format(
                "<g><title>{} ({} cycles, {}%)</title><rect x=\"{}\" y=\"{}\" width=\"{}\" "
                "height=\"{}\" fill=\"hsl({},80%,60%)\" stroke=\"#fff\"/>",
                xml_escaped(name), span, percent(span, whole), x, y, w, k_row - 1, hue);
            // About 7 pixels a character at this size.
            if (w > 7 * 3) {
                // A box 62 wide has room for (62 - 6) / 7 = 8 characters. Cutting before escaping
                // cannot split an entity.
                std::string label = name.substr(0, (w - 6) / 7);
                svg += format("<text x=\"{}\" y=\"{}\">{}</text>", x + 3, y + 13, xml_escaped(label));
            }
            svg += "</g>\n";
        },
        [&](uint32_t) { next.pop_back(); });
    svg += "</svg>\n";
    return svg;
}

}  // namespace vantle

namespace vantle {

// The suffixes are appended, so run.1 gives run.1.txt. A failed write throws, leaving the later
// reports unwritten.
void write_profile(const Profiler& profile, const Symbols& symbols, const std::string& out) {
    const auto write = [](const std::string& path, const std::string& text) {
        write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    write(out + ".txt", profile.table(symbols));
    write(out + ".folded", profile.folded(symbols));
    write(out + ".svg", profile.flame_graph(symbols));
}

}  // namespace vantle

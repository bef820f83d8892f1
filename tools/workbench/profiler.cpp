/*
 * Builds a tree of call paths, one node per distinct path, and turns it into a table, folded lines
 * and an SVG. Entering and leaving functions moves the current node down and up the tree, and
 * charges add cycles to that node or to its halted child. Only self cycles are stored; inclusive
 * figures are summed from them when a report is made. start has to run before enter, leave or a
 * charge, because it creates the root they rely on, while the reports also work on an empty tree.
 */
#include "workbench/profiler.h"

#include <algorithm>
#include <functional>
#include <map>

#include "diag/text_format.h"
#include "host/host_files.h"

namespace vantle {

namespace {

// Key of the root node. Reports recognise the root by its index 0, so this value is never turned
// into a name.
constexpr uint32_t k_root_function = 0xFFFFFFFF;

// "12.34": a share in hundredths of a percent, without floating point in the stable text.
std::string percent(uint64_t part, uint64_t whole) {
    // Adding half of whole rounds to the nearest hundredth: 2 of 3 gives (20000 + 1) / 3 = 6667,
    // shown as 66.67. A zero whole yields 0.00 instead of a division by zero.
    const uint64_t hundredths = whole == 0 ? 0 : (part * 10000 + whole / 2) / whole;
    return format("{}.{:02}", hundredths / 100, hundredths % 100);
}

// Pads on the left so that numbers line up on their last digit; text wider than the column is kept
// whole.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// Names are placed in element text, not in attributes, so quotes can stay as they are.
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
    // Tested before the lookup, since name_at would resolve this key to the highest label below it
    // plus a huge offset.
    if (function == Profiler::k_halted) return "(halted)";
    const std::string name = symbols.name_at(function);
    return name.empty() ? format("0x{:08X}", function) : name;
}

// The functions of the path get nodes but no calls, as they were entered before counting began.
void Profiler::start(const std::vector<uint32_t>& path) {
    nodes_.assign(1, Node{k_root_function, 0, 0, 0, {}});
    stack_.assign(1, 0);
    current_ = 0;
    for (const uint32_t function : path) {
        current_ = child(current_, function);
        stack_.push_back(current_);
    }
}

uint32_t Profiler::child(uint32_t parent, uint32_t function) {
    for (const uint32_t c : nodes_[parent].children) {
        if (nodes_[c].function == function) return c;
    }
    // Nodes refer to each other by index because push_back may move them all; for the same reason
    // the parent is looked up again after it.
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{function, parent, 0, 0, {}});
    nodes_[parent].children.push_back(index);
    return index;
}

void Profiler::enter(uint32_t function) {
    current_ = child(current_, function);
    ++nodes_[current_].calls;
    stack_.push_back(current_);
}

void Profiler::leave() {
    // A return from the function profiling started in leaves the root running.
    if (stack_.size() > 1) stack_.pop_back();
    // At the bottom this is node 0, whose own cycles count in the total but get no row in the
    // table.
    current_ = stack_.back();
}

uint64_t Profiler::inclusive(uint32_t node) const {
    uint64_t sum = nodes_[node].self;
    for (const uint32_t c : nodes_[node].children)
        sum += inclusive(c);
    return sum;
}

uint64_t Profiler::total() const {
    return nodes_.empty() ? 0 : inclusive(0);
}

std::vector<Profiler::FunctionCycles> Profiler::functions() const {
    std::map<uint32_t, FunctionCycles> rows;
    // A function's inclusive cycles count each path once, at its outermost appearance, so that
    // recursion does not count cycles twice.
    const auto visit = [&](auto& self, uint32_t node, std::vector<uint32_t>& open) -> void {
        const Node& n = nodes_[node];
        // With a (10 cycles) calling b (5), which calls a again (3), the outer a adds 18 inclusive
        // and the inner one nothing, while both add to self, giving 13. b gets 8 inclusive.
        const bool counted = node != 0 && std::find(open.begin(), open.end(), n.function) == open.end();
        if (node != 0) {
            FunctionCycles& row =
                rows.try_emplace(n.function, FunctionCycles{n.function, 0, 0, 0}).first->second;
            row.calls += n.calls;
            row.self += n.self;
            if (counted) row.inclusive += inclusive(node);
            open.push_back(n.function);
        }
        for (const uint32_t c : n.children)
            self(self, c, open);
        if (node != 0) open.pop_back();
    };
    std::vector<uint32_t> open;
    if (!nodes_.empty()) visit(visit, 0, open);
    std::vector<FunctionCycles> sorted;
    for (const auto& [function, row] : rows)
        sorted.push_back(row);
    // The map yields rows in address order and the sort is stable, so functions with equal self
    // cycles stay in that order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FunctionCycles& a, const FunctionCycles& b) { return a.self > b.self; });
    return sorted;
}

std::string Profiler::table(const Symbols& symbols) const {
    // The inclusive column can add up to more than 100%, as a callee's cycles count for its
    // callers too.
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
    const auto visit = [&](auto& self, uint32_t node, const std::string& path) -> void {
        const Node& n = nodes_[node];
        const std::string here =
            node == 0 ? std::string{} : (path.empty() ? "" : path + ";") + function_name(n.function, symbols);
        // A path without cycles of its own gets no line, but its callees are still visited.
        if (node != 0 && n.self != 0) text += format("{} {}\n", here, n.self);
        for (const uint32_t c : n.children)
            self(self, c, here);
    };
    if (!nodes_.empty()) visit(visit, 0, {});
    return text;
}

std::string Profiler::flame_graph(const Symbols& symbols) const {
    constexpr uint32_t k_width = 1200;
    constexpr uint32_t k_row = 18;
    const auto depth_of = [&](auto& self, uint32_t node) -> uint32_t {
        uint32_t deepest = 0;
        for (const uint32_t c : nodes_[node].children)
            deepest = std::max(deepest, self(self, c) + 1);
        return deepest;
    };
    const uint32_t depth = nodes_.empty() ? 0 : depth_of(depth_of, 0);
    // One row per level including the root, plus 24 pixels for the heading: depth 2 gives 3 * 18 +
    // 24 = 78.
    const uint32_t height = (depth + 1) * k_row + 24;
    const uint64_t whole = std::max<uint64_t>(total(), 1);
    std::string svg = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" font-family=\"monospace\" "
        "font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"#f8f8f0\"/>\n"
        "<text x=\"4\" y=\"16\">cycles by call path: {} in all</text>\n",
        k_width, height, whole);
    // Each box starts where the cycles before it end: x is a share of k_width in cycles.
    const auto draw = [&](auto& self, uint32_t node, uint32_t level, uint64_t first) -> void {
        const Node& n = nodes_[node];
        const uint64_t span = inclusive(node);
        const uint64_t x = first * k_width / whole;
        // The width comes from the rounded right edge, so neighbours meet without gaps. With whole
        // 7, first 2 and span 3, x is 342 and the right edge 857, giving 515, and the next box
        // starts at 857.
        const uint64_t w = (first + span) * k_width / whole - x;
        const std::string name = node == 0 ? "all" : function_name(n.function, symbols);
        if (w >= 1) {
            const uint32_t y = height - (level + 1) * k_row;
            const uint32_t hue = std::hash<std::string>{}(name) % 60;
            svg += format(
                "<g><title>{} ({} cycles, {}%)</title><rect x=\"{}\" y=\"{}\" width=\"{}\" "
                "height=\"{}\" fill=\"hsl({},80%,60%)\" stroke=\"#fff\"/>",
                xml_escaped(name), span, percent(span, whole), x, y, w, k_row - 1, hue);
            // About 7 pixels a character at this size.
            if (w > 7 * 3) {
                // The text is cut before escaping, so an entity is never split. A box 100 wide
                // holds (100 - 6) / 7 = 13 characters.
                std::string label = name.substr(0, (w - 6) / 7);
                svg += format("<text x=\"{}\" y=\"{}\">{}</text>", x + 3, y + 13, xml_escaped(label));
            }
            svg += "</g>\n";
        }
        // A node's own cycles take the left part of its box, and its callees follow from there.
        uint64_t at = first + n.self;
        for (const uint32_t c : n.children) {
            self(self, c, level + 1, at);
            at += inclusive(c);
        }
    };
    if (!nodes_.empty()) draw(draw, 0, 0, 0);
    svg += "</svg>\n";
    return svg;
}

}  // namespace vantle

namespace vantle {

// The files are written one after another, so an exception from one leaves the later ones
// unwritten.
void write_profile(const Profiler& profile, const Symbols& symbols, const std::string& out) {
    const auto write = [](const std::string& path, const std::string& text) {
        write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    write(out + ".txt", profile.table(symbols));
    write(out + ".folded", profile.folded(symbols));
    write(out + ".svg", profile.flame_graph(symbols));
}

}  // namespace vantle

/*
 * Follows a guest instruction by instruction and decides before each one whether the run stops
 * there. Calls, returns, exceptions and memory accesses are noted as they are told; the next
 * instruction event then settles the one before it (cycles, step count, trace line, call stack)
 * and only after that looks for a stop. The state of the instruction under way therefore lives in
 * members between events, and save and restore carry what a replay needs of it. Breakpoint
 * conditions are parsed once into postfix terms and evaluated on a small stack each time their
 * address comes up.
 */
#include "workbench/probe.h"

#include <algorithm>

#include "cpu/disassembler.h"
#include "diag/text_format.h"
#include "host/stop_signal.h"

namespace vantle {

namespace {

// More frames than any real program nests: a program that calls without returning keeps the newest,
// dropping the oldest quarter at a time so that each call costs the same however long it goes on. The
// profiler's paths go as deep.
constexpr std::size_t k_max_frames = Profiler::k_max_depth;
constexpr std::size_t k_frames_dropped = k_max_frames / 4;

constexpr std::array<std::pair<std::string_view, uint32_t>, 4> k_condition_flags{{
    {"n", k_psr_n},
    {"z", k_psr_z},
    {"v", k_psr_v},
    {"c", k_psr_c},
}};

constexpr std::array<std::pair<std::string_view, Compare>, 6> k_comparisons{{
    {"==", Compare::eq},
    {"!=", Compare::ne},
    {"<=", Compare::le},
    {">=", Compare::ge},
    {"<", Compare::lt},
    {">", Compare::gt},
}};

// Reads a condition by recursive descent: either := both ('||' both)*, both := test ('&&' test)*,
// test := '(' either ')' | operand [OP operand], an operand alone holding where it is not 0.
class ConditionReader {
  public:
    ConditionReader(std::string_view text, const Symbols& symbols) : text_(text), symbols_(symbols) {}

    // Loads the first token before descending; the parsing methods below expect token_ to be the
    // next unread one and leave it so. `r1 == 3 && z` becomes r1, 3, eq, z, 0, ne, both. Text left
    // over, such as a stray ')', is an error.
    Condition read() {
        next();
        either();
        if (!token_.empty()) fail(format("expected && or || before '{}'", token_));
        return condition_;
    }

    struct Failed {
        std::string why;
    };

  private:
    using Term = Condition::Term;
    [[noreturn]] static void fail(std::string why) { throw Failed{std::move(why)}; }

    // '-' is not among these, so `-1` stays one word. A lone '&' or '=' becomes a token of its
    // own, which the parsing methods then reject by name.
    static constexpr std::string_view k_punctuation = " \t()[]<>&|=!";
    bool at_word() const {
        return !token_.empty() && k_punctuation.find(token_[0]) == std::string_view::npos;
    }

    // The token at `at_`: a bracket, && or ||, a comparison, or a word up to the next of those.
    void next() {
        // At the end of the text the search finds nothing, and the clamp leaves an empty token_,
        // which stands for the end everywhere in this class.
        at_ = std::min(text_.find_first_not_of(" \t", at_), text_.size());
        const std::string_view rest = text_.substr(at_);
        std::size_t size = 0;
        if (rest.empty()) {
            size = 0;
        } else if (rest.starts_with("&&") || rest.starts_with("||") || rest.starts_with("==") ||
                   rest.starts_with("!=") || rest.starts_with("<=") || rest.starts_with(">=")) {
            // The pairs are tried before single characters, or `<=` would split into '<' and '='.
            size = 2;
        } else if (k_punctuation.find(rest[0]) != std::string_view::npos) {
            size = 1;
        } else {
            size = std::min(rest.find_first_of(k_punctuation), rest.size());
        }
        token_ = rest.substr(0, size);
        at_ += size;
    }

    void either() { joined("||", Term::Kind::either, &ConditionReader::both); }
    void both() { joined("&&", Term::Kind::both, &ConditionReader::test); }

    // part (op part)*, each op's term after the two parts it joins.
    void joined(std::string_view op, Term::Kind kind, void (ConditionReader::*part)()) {
        (this->*part)();
        // Emitting the term inside the loop groups from the left: a || b || c gives a, b, either,
        // c, either. Since either takes its parts from both, && binds tighter than ||.
        while (token_ == op) {
            next();
            (this->*part)();
            condition_.terms.push_back({kind});
        }
    }

    void test() {
        if (token_ == "(") {
            // Each level is a call: a line of parentheses must not exhaust the stack.
            if (++depth_ > k_max_depth) fail(format("parentheses nested deeper than {}", k_max_depth));
            next();
            either();
            if (token_ != ")") fail("expected ')'");
            next();
            --depth_;
            return;
        }
        bool is_signed = operand();
        const auto op = std::find_if(k_comparisons.begin(), k_comparisons.end(),
                                     [&](const auto& c) { return c.first == token_; });
        Term compare{Term::Kind::compare};
        if (op == k_comparisons.end()) {
            if (!token_.empty() && token_ != "&&" && token_ != "||" && token_ != ")")
                fail(format("unknown comparison '{}'", token_));
            // An operand alone holds where it is not 0.
            condition_.terms.push_back({Term::Kind::value});
            compare.compare = Compare::ne;
        } else {
            next();
            // operand() has to stand first: it consumes the right-hand side, and a true is_signed
            // on the left of || would skip the call.
            is_signed = operand() || is_signed;
            compare.compare = op->second;
        }
        compare.is_signed = is_signed;
        condition_.terms.push_back(compare);
    }

    // Pushes an operand's term; true for a negative value.
    bool operand() {
        if (token_.empty()) fail("expected a register, flag, memory or value at the end");
        // Kept because next() replaces token_, while the messages and the lookup below still need
        // this word.
        const std::string_view word = token_;
        uint32_t width = 0;
        if (word == "byte" || word == "half" || word == "word") {
            width = word == "byte" ? 1 : word == "half" ? 2 : 4;
            next();
            if (token_ != "[") fail(format("expected '[' after '{}'", word));
        }
        if (token_ == "[") {
            next();
            if (!at_word()) fail("expected an address after '['");
            Term memory{Term::Kind::memory};
            memory.width = width == 0 ? 4 : width;
            // A register is remembered and read each time the condition is tested, so `[r2]`
            // follows r2; a symbol or number is fixed to its address here.
            memory.reg = MachineDebug::register_named(token_);
            if (memory.reg == nullptr) memory.value = value(token_);
            next();
            if (token_ != "]") fail("expected ']'");
            next();
            condition_.terms.push_back(memory);
            return false;
        }
        if (!at_word()) fail(format("expected a register, flag, memory or value before '{}'", token_));
        Term term{Term::Kind::value};
        if (const CpuRegister* reg = MachineDebug::register_named(word)) {
            term = {Term::Kind::reg};
            term.reg = reg;
        } else if (const auto flag = std::find_if(k_condition_flags.begin(), k_condition_flags.end(),
                                                  [&](const auto& f) { return f.first == word; });
                   flag != k_condition_flags.end()) {
            term = {Term::Kind::flag};
            term.value = flag->second;
        } else {
            term.value = value(word);
        }
        next();
        condition_.terms.push_back(term);
        // Only a value written with a minus sign makes the comparison signed. A register or memory
        // operand does not, whatever it holds at the time.
        return term.kind == Term::Kind::value && word.starts_with('-');
    }

    uint32_t value(std::string_view word) const {
        std::string error;
        const std::optional<uint32_t> v = parse_value(word, symbols_, error);
        if (v) return *v;
        // r99 or %foo: a register the CPU does not have, unless a symbol of that name.
        const bool like_register =
            word.starts_with('%') || (word.size() > 1 && word[0] == 'r' &&
                                      word.find_first_not_of("0123456789", 1) == std::string_view::npos);
        fail(like_register ? format("unknown register '{}'", word) : error);
    }

    std::string_view text_;
    const Symbols& symbols_;
    std::size_t at_ = 0;
    std::string_view token_;
    static constexpr int k_max_depth = 32;
    int depth_ = 0;
    Condition condition_;
};

}  // namespace

std::optional<Condition> parse_condition(std::string_view text, const Symbols& symbols, std::string& error) {
    try {
        return ConditionReader(text, symbols).read();
    } catch (const ConditionReader::Failed& failed) {
        error = failed.why;
        return std::nullopt;
    }
}

std::string flag_text(uint32_t psr, uint32_t which) {
    constexpr std::array<std::pair<std::string_view, uint32_t>, 5> k_flags{{
        {"n", k_psr_n},
        {"z", k_psr_z},
        {"v", k_psr_v},
        {"c", k_psr_c},
        {"ie", k_psr_ie},
    }};
    std::string text;
    for (const auto& [name, bit] : k_flags) {
        if ((which & bit) != 0) text += format(" {}={}", name, (psr & bit) != 0);
    }
    return text;
}

// The machine's debug interface is given this object's address and keeps it until the destructor
// takes it back, so a probe must stay where it was built.
Probe::Probe(Machine& machine, const Symbols& symbols)
    : machine_(machine), debug_(machine), symbols_(symbols) {
    debug_.set_observer(this);
}

Probe::~Probe() {
    debug_.set_observer(nullptr);
}

// Only an instruction event can answer false, which pauses the machine before that instruction.
// Calls and returns are queued rather than applied, so that the instruction making them is still
// charged and traced in its caller.
bool Probe::hear(const MachineEvent& event) {
    switch (event.kind) {
        case EventKind::instruction: return before(event);
        case EventKind::call:
        case EventKind::ret:
        case EventKind::reti:
        case EventKind::exception: branches_.push_back(event); break;
        case EventKind::halted: halted_ = true; break;
        case EventKind::memory_read: see(false, event.address, event.value, event.width); break;
        case EventKind::memory_write: see(true, event.address, event.value, event.width); break;
        default: break;
    }
    return true;
}

std::optional<std::string> Probe::take_stop() {
    std::optional<std::string> stop = std::move(stop_);
    // A moved-from optional still counts as holding a value; without the reset the next call would
    // report a stop again.
    stop_.reset();
    return stop;
}

void Probe::reset_machine() {
    // The cycles run so far are charged while the counter and the call stack still describe them;
    // charged_to_ takes the new counter value at the end.
    profile();
    machine_.reset();
    // Popping one by one, rather than clearing, lets a running profile leave each function as
    // well. Breakpoints, watchpoints and the trace stay in force across the reset.
    while (!frames_.empty())
        pop_frame();
    pending_ = false;
    halted_ = false;
    branches_.clear();
    resuming_ = false;
    watch_hit_.reset();
    stop_.reset();
    goal_ = {};
    charged_to_ = machine_.cycle_counter();
}

Probe::Saved Probe::save() const {
    return {frames_, branches_, pending_, pc_, word_, began_, halted_, resuming_, watch_hit_};
}

// The goal and any stop not yet taken belong to the run being left, so they are dropped; a goal
// for the run from here has to be set after this call.
void Probe::restore(const Saved& saved) {
    frames_ = saved.frames;
    branches_ = saved.branches;
    pending_ = saved.pending;
    pc_ = saved.pc;
    word_ = saved.word;
    began_ = saved.began;
    halted_ = saved.halted;
    resuming_ = saved.resuming;
    watch_hit_ = saved.watch_hit;
    stop_.reset();
    goal_ = {};
}

void Probe::set_goal(const Goal& goal) {
    goal_ = goal;
    // After a frame ended the instruction before it is still to be accounted for; it is not a step.
    if (goal_.kind == Goal::Kind::steps && pending_) ++goal_.steps;
}

void Probe::trace_to(std::FILE* out, uint64_t count, uint32_t low, uint32_t high) {
    trace_ = count == 0 ? nullptr : out;
    trace_left_ = count;
    trace_low_ = low;
    trace_high_ = high;
}

void Probe::start_profile() {
    // The path runs from the outermost function inward. With f called from main and g from f, the
    // frames give f and g, and the caller of the oldest frame puts main in front.
    std::vector<uint32_t> path;
    for (const CallFrame& frame : frames_)
        path.push_back(function_of(frame.entry));
    // What runs outside any call seen is named after the code it runs in.
    path.insert(path.begin(), function_of(frames_.empty() ? debug_.cpu().pc : frames_.front().caller));
    profiler_.start(path);
    profiling_ = true;
    charged_to_ = machine_.cycle_counter();
}

void Probe::stop_profile() {
    // Has to come before the flag is cleared, as profile() charges nothing once profiling_ is
    // false.
    profile();
    profiling_ = false;
}

const Profiler& Probe::profile() {
    if (profiling_) {
        profiler_.charge(machine_.cycle_counter() - charged_to_);
        charged_to_ = machine_.cycle_counter();
    }
    return profiler_;
}

uint32_t Probe::peek32(uint32_t address) {
    uint32_t value = 0;
    // The lowest address holds the lowest byte: 78 56 34 12 reads as 0x12345678.
    for (uint32_t i = 0; i < 4; ++i)
        value |= uint32_t{peek8(address + i)} << (8 * i);
    return value;
}

bool Probe::before(const MachineEvent& instruction) {
    const uint64_t now = instruction.cycle;
    // Settling first brings the step count and the call stack up to date, and stop_here tests
    // both.
    settle(now);
    // After a stop the same instruction is announced again when the run resumes. This lets it
    // through once without looking for stops; otherwise a breakpoint would hold the run at its
    // address for good.
    if (!resuming_) {
        if (std::optional<std::string> why = stop_here(instruction.pc)) {
            stop_ = std::move(why);
            goal_ = {};
            resuming_ = true;
            return false;
        }
    }
    resuming_ = false;
    pending_ = true;
    pc_ = instruction.pc;
    word_ = static_cast<uint16_t>(instruction.value);
    began_ = now;
    // trace_line finds the changed registers by comparing with this copy, which is made only while
    // tracing because it would cost time on every instruction.
    if (trace_ != nullptr) before_ = debug_.cpu();
    access_count_ = 0;
    return true;
}

void Probe::settle(uint64_t now) {
    if (pending_) {
        pending_ = false;
        // Charged before the queued branches are applied, so a call's own cycles go to the caller
        // and a return's to the function it leaves. A replay skips the charge but still counts
        // steps below, since its goals depend on them.
        if (profiling_ && !replaying_) {
            if (halted_)
                profiler_.charge_halted(now - charged_to_);
            else
                profiler_.charge(now - charged_to_);
            charged_to_ = now;
        }
        if (goal_.kind == Goal::Kind::steps && goal_.steps > 0) --goal_.steps;
        if (trace_ != nullptr && !replaying_ && pc_ >= trace_low_ && pc_ <= trace_high_) trace_line();
    }
    halted_ = false;
    // Runs even where no instruction was pending, as an exception can be entered before the first
    // one. Only the four branch kinds queued by hear arrive here, so the default case stands for
    // ret and reti.
    for (const MachineEvent& branch : branches_) {
        switch (branch.kind) {
            case EventKind::call: push_frame({branch.address, branch.pc, false, -1}); break;
            case EventKind::exception: {
                const auto vector = static_cast<int>(branch.value);
                push_frame({branch.address, branch.pc, true, vector});
                if (trace_ != nullptr && !replaying_) {
                    std::fputs(
                        format("{} interrupt {} -> {}\n", now, vector, describe(branch.address, symbols_))
                            .c_str(),
                        trace_);
                }
                break;
            }
            default: pop_frame(); break;
        }
    }
    branches_.clear();
}

// Null lets the run go on; an empty string stops it with nothing to report, as a goal reached
// does. The order decides which reason is given when several apply at once: watchpoint, Ctrl-C,
// breakpoint, goal.
std::optional<std::string> Probe::stop_here(uint32_t pc) {
    // The access happened in the instruction before this one, so a watchpoint stops the run just
    // after the instruction that touched the memory.
    if (watch_hit_) {
        std::optional<std::string> hit = std::move(watch_hit_);
        watch_hit_.reset();
        return hit;
    }
    if (take_break_in()) return std::string(k_break_in_stop);
    for (const Breakpoint& b : breakpoints) {
        if (b.address != pc) continue;
        if (b.condition && !holds(*b.condition)) continue;
        return format("breakpoint {}", b.id);
    }
    switch (goal_.kind) {
        case Goal::Kind::none: break;
        case Goal::Kind::steps:
            if (goal_.steps == 0) return std::string{};
            break;
        case Goal::Kind::depth:
            // With a depth of 2, a call that makes it 3 runs through, and the run stops at the
            // first instruction after the stack is back to 2 frames.
            if (frames_.size() <= goal_.depth) return std::string{};
            break;
        case Goal::Kind::address:
            if (pc == goal_.address) return std::string{};
            break;
    }
    return std::nullopt;
}

// Operands push one value; comparisons and joins pop two and push 0 or 1. A condition from
// parse_condition leaves exactly one value at the end. Both sides of && and || are evaluated,
// which does no harm as peeking does not count as an access.
bool Probe::holds(const Condition& condition) {
    std::vector<uint32_t> stack;
    const auto pop = [&stack] {
        const uint32_t top = stack.back();
        stack.pop_back();
        return top;
    };
    for (const Condition::Term& term : condition.terms) {
        switch (term.kind) {
            case Condition::Term::Kind::value: stack.push_back(term.value); break;
            case Condition::Term::Kind::reg: stack.push_back(debug_.value(*term.reg)); break;
            case Condition::Term::Kind::flag: stack.push_back((debug_.cpu().psr & term.value) != 0); break;
            case Condition::Term::Kind::memory: {
                const uint32_t address = term.reg != nullptr ? debug_.value(*term.reg) : term.value;
                uint32_t value = 0;
                // Goes from the highest byte down, so the lowest address ends up lowest: the bytes
                // 34 12 give 0x12, then 0x1234.
                for (uint32_t i = term.width; i-- > 0;)
                    value = value << 8 | peek8(address + i);
                stack.push_back(value);
                break;
            }
            case Condition::Term::Kind::compare: {
                // Flipping the sign bit orders signed numbers as unsigned ones.
                const uint32_t flip = term.is_signed ? 0x80000000u : 0;
                // The right operand was pushed last and comes off first. For a signed test, -1
                // turns into 0x7FFFFFFF and 1 into 0x80000001, so -1 < 1 holds.
                const uint32_t w = pop() ^ flip;
                const uint32_t v = pop() ^ flip;
                bool result = false;
                switch (term.compare) {
                    case Compare::eq: result = v == w; break;
                    case Compare::ne: result = v != w; break;
                    case Compare::lt: result = v < w; break;
                    case Compare::le: result = v <= w; break;
                    case Compare::gt: result = v > w; break;
                    case Compare::ge: result = v >= w; break;
                }
                stack.push_back(result);
                break;
            }
            case Condition::Term::Kind::both: {
                // Taken out before the test so that both values leave the stack whatever they are;
                // a pop skipped by && would upset the terms that follow.
                const uint32_t right = pop();
                stack.push_back(static_cast<uint32_t>(pop() != 0 && right != 0));
                break;
            }
            case Condition::Term::Kind::either: {
                const uint32_t right = pop();
                stack.push_back(static_cast<uint32_t>(pop() != 0 || right != 0));
                break;
            }
        }
    }
    return stack.back() != 0;
}

void Probe::push_frame(const CallFrame& frame) {
    if (frames_.size() == k_max_frames)
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(k_frames_dropped));
    frames_.push_back(frame);
    // Profiled under the start of the function holding the entry address, or under the address
    // itself where no symbol covers it.
    if (profiling_ && !replaying_) profiler_.enter(function_of(frame.entry));
}

void Probe::pop_frame() {
    // A return can arrive with no known call, for instance when its frame was among those dropped,
    // and then leaves the stack empty.
    if (!frames_.empty()) frames_.pop_back();
    if (profiling_ && !replaying_) profiler_.leave();
}

// Called from settle once the instruction has run, so the CPU now holds its results and before_
// the state it started from. Only registers that differ are printed.
void Probe::trace_line() {
    std::string text =
        instruction_text(pc_, word_, {}, [this](uint32_t target) { return describe(target, symbols_); });
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::string line = format("{} {}  {:04X}  {}", began_, describe(pc_, symbols_), word_, text);
    const CpuState& after = debug_.cpu();
    for (const CpuRegister& reg : MachineDebug::registers()) {
        // These two are left out of the list: the PSR gets its own treatment below, and the line
        // already begins with the instruction's address.
        if (reg.name == "pc" || reg.name == "psr") continue;
        const uint32_t value = MachineDebug::value_in(after, reg);
        if (value != MachineDebug::value_in(before_, reg)) line += format(" {}=0x{:08X}", reg.name, value);
    }
    // Flags by name; the rest of the PSR (the interrupt level and the MAC bits) as a whole.
    const uint32_t changed = after.psr ^ before_.psr;
    line += flag_text(after.psr, changed);
    if ((changed & ~k_psr_flags) != 0) line += format(" psr=0x{:08X}", after.psr);
    for (std::size_t i = 0; i < access_count_; ++i) {
        const Access& a = accesses_[i];
        line += format(" [{}{} 0x{:08X}=0x{:X}]", a.write ? "w" : "r", a.width, a.address, a.value);
    }
    line += source_note(pc_, symbols_) + '\n';
    std::fputs(line.c_str(), trace_);
    // At the limit tracing ends but the file stays open, since it belongs to the caller. Interrupt
    // lines written by settle are not counted.
    if (--trace_left_ == 0) trace_ = nullptr;
}

void Probe::see(bool write, uint32_t address, uint32_t value, uint32_t width) {
    // Accesses beyond the array's room are missing from the trace line but still reach the print
    // address and the watchpoints.
    if (trace_ != nullptr && access_count_ < accesses_.size())
        accesses_[access_count_++] = {write, address, value, width};
    // The unsigned difference tests both ends at once, as a store above the print address wraps to
    // a huge offset. Printing at 0x102, a word 0x44332211 stored at 0x100 has offset 2 and gives
    // 0x33.
    if (write && !replaying_ && print_out_ != nullptr && *print_address_ - address < width)
        std::fputc(static_cast<int>((value >> (8 * (*print_address_ - address))) & 0xFF), print_out_);
    for (const Watchpoint& w : watchpoints) {
        const bool kind = w.kind == WatchKind::access || (w.kind == WatchKind::write) == write;
        // Skips ranges that do not overlap. For a watch on 4 bytes at 0x100, a half at 0xFF
        // counts, as it reaches 0x100, while one at 0xFE ends just before it.
        if (!kind || address >= w.address + w.length || w.address >= address + width) continue;
        const std::string by = pending_ ? describe(pc_, symbols_) : std::string("an exception entry");
        // Kept until the next instruction event, where stop_here reports it. If one instruction
        // matches several times, the last match is the one told.
        watch_hit_ = format("watchpoint {}: {} of {} bytes at {}: 0x{:X}, by {}", w.id,
                            write ? "write" : "read", width, describe(address, symbols_), value, by);
    }
}

}  // namespace vantle

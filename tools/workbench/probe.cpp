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

}  // namespace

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

Probe::Probe(Machine& machine, const Symbols& symbols)
    : machine_(machine), debug_(machine), symbols_(symbols) {
    debug_.set_observer(this);
}

Probe::~Probe() {
    debug_.set_observer(nullptr);
}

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
    stop_.reset();
    return stop;
}

void Probe::reset_machine() {
    profile();
    machine_.reset();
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

void Probe::trace_to(std::FILE* out, uint64_t count, uint32_t low, uint32_t high) {
    trace_ = count == 0 ? nullptr : out;
    trace_left_ = count;
    trace_low_ = low;
    trace_high_ = high;
}

void Probe::start_profile() {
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
    for (uint32_t i = 0; i < 4; ++i)
        value |= uint32_t{peek8(address + i)} << (8 * i);
    return value;
}

bool Probe::before(const MachineEvent& instruction) {
    const uint64_t now = instruction.cycle;
    settle(now);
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
    if (trace_ != nullptr) before_ = debug_.cpu();
    access_count_ = 0;
    return true;
}

void Probe::settle(uint64_t now) {
    if (pending_) {
        pending_ = false;
        if (profiling_) {
            if (halted_)
                profiler_.charge_halted(now - charged_to_);
            else
                profiler_.charge(now - charged_to_);
            charged_to_ = now;
        }
        if (goal_.kind == Goal::Kind::steps && goal_.steps > 0) --goal_.steps;
        if (trace_ != nullptr && pc_ >= trace_low_ && pc_ <= trace_high_) trace_line();
    }
    halted_ = false;
    for (const MachineEvent& branch : branches_) {
        switch (branch.kind) {
            case EventKind::call: push_frame({branch.address, branch.pc, false, -1}); break;
            case EventKind::exception: {
                const auto vector = static_cast<int>(branch.value);
                push_frame({branch.address, branch.pc, true, vector});
                if (trace_ != nullptr) {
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

std::optional<std::string> Probe::stop_here(uint32_t pc) {
    if (watch_hit_) {
        std::optional<std::string> hit = std::move(watch_hit_);
        watch_hit_.reset();
        return hit;
    }
    if (take_break_in()) return std::string(k_break_in_stop);
    for (const Breakpoint& b : breakpoints) {
        if (b.address != pc) continue;
        if (b.condition) {
            // Flipping the sign bit orders signed numbers as unsigned ones.
            const uint32_t flip = b.condition->is_signed ? 0x80000000u : 0;
            const uint32_t v = debug_.value(*b.condition->reg) ^ flip;
            const uint32_t w = b.condition->value ^ flip;
            bool holds = false;
            switch (b.condition->compare) {
                case Compare::eq: holds = v == w; break;
                case Compare::ne: holds = v != w; break;
                case Compare::lt: holds = v < w; break;
                case Compare::le: holds = v <= w; break;
                case Compare::gt: holds = v > w; break;
                case Compare::ge: holds = v >= w; break;
            }
            if (!holds) continue;
        }
        return format("breakpoint {}", b.id);
    }
    switch (goal_.kind) {
        case Goal::Kind::none: break;
        case Goal::Kind::steps:
            if (goal_.steps == 0) return std::string{};
            break;
        case Goal::Kind::depth:
            if (frames_.size() <= goal_.depth) return std::string{};
            break;
        case Goal::Kind::address:
            if (pc == goal_.address) return std::string{};
            break;
    }
    return std::nullopt;
}

void Probe::push_frame(const CallFrame& frame) {
    if (frames_.size() == k_max_frames)
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(k_frames_dropped));
    frames_.push_back(frame);
    if (profiling_) profiler_.enter(function_of(frame.entry));
}

void Probe::pop_frame() {
    if (!frames_.empty()) frames_.pop_back();
    if (profiling_) profiler_.leave();
}

void Probe::trace_line() {
    std::string text =
        instruction_text(pc_, word_, {}, [this](uint32_t target) { return describe(target, symbols_); });
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::string line = format("{} {}  {:04X}  {}", began_, describe(pc_, symbols_), word_, text);
    const CpuState& after = debug_.cpu();
    for (const CpuRegister& reg : MachineDebug::registers()) {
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
    if (--trace_left_ == 0) trace_ = nullptr;
}

void Probe::see(bool write, uint32_t address, uint32_t value, uint32_t width) {
    if (trace_ != nullptr && access_count_ < accesses_.size())
        accesses_[access_count_++] = {write, address, value, width};
    if (write && print_out_ != nullptr && *print_address_ - address < width)
        std::fputc(static_cast<int>((value >> (8 * (*print_address_ - address))) & 0xFF), print_out_);
    for (const Watchpoint& w : watchpoints) {
        const bool kind = w.kind == WatchKind::access || (w.kind == WatchKind::write) == write;
        if (!kind || address >= w.address + w.length || w.address >= address + width) continue;
        const std::string by = pending_ ? describe(pc_, symbols_) : std::string("an exception entry");
        watch_hit_ = format("watchpoint {}: {} of {} bytes at {}: 0x{:X}, by {}", w.id,
                            write ? "write" : "read", width, describe(address, symbols_), value, by);
    }
}

}  // namespace vantle

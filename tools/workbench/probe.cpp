#include "workbench/probe.h"

#include <algorithm>

#include "cpu/disassembler.h"
#include "cpu/opcode_table.h"
#include "diag/text_format.h"
#include "host/stop_signal.h"

namespace vantle {

namespace {

// call %rb and call disp8, either delayed or not.
bool is_call(uint16_t word) {
    return flow_of(word) == Flow::call;
}
// ret, reti and retd.
bool is_return(uint16_t word) {
    const Flow flow = flow_of(word);
    return flow == Flow::ret || flow == Flow::reti;
}

// halt and slp, either in a delay slot's form or not.
bool is_sleep(uint16_t word) {
    return (word & 0xFEC0) == 0x0040 || (word & 0xFEC0) == 0x0080;
}

// More frames than any real program nests: a program that calls without returning keeps the newest,
// dropping the oldest quarter at a time so that each call costs the same however long it goes on. The
// profiler's paths go as deep.
constexpr std::size_t k_max_frames = Profiler::k_max_depth;
constexpr std::size_t k_frames_dropped = k_max_frames / 4;
// The trap table's span: 128 vectors of 4 bytes.
constexpr uint32_t k_trap_table_span = 0x200;

constexpr std::array<RegisterName, 21> k_registers{{
    {"r0", nullptr, 0},         {"r1", nullptr, 1},         {"r2", nullptr, 2},
    {"r3", nullptr, 3},         {"r4", nullptr, 4},         {"r5", nullptr, 5},
    {"r6", nullptr, 6},         {"r7", nullptr, 7},         {"r8", nullptr, 8},
    {"r9", nullptr, 9},         {"r10", nullptr, 10},       {"r11", nullptr, 11},
    {"r12", nullptr, 12},       {"r13", nullptr, 13},       {"r14", nullptr, 14},
    {"r15", nullptr, 15},       {"sp", &CpuState::sp, 0},   {"pc", &CpuState::pc, 0},
    {"psr", &CpuState::psr, 0}, {"alr", &CpuState::alr, 0}, {"ahr", &CpuState::ahr, 0},
}};

}  // namespace

std::optional<RegisterName> register_by_name(std::string_view name) {
    if (name.starts_with('%')) name.remove_prefix(1);
    for (const RegisterName& reg : k_registers) {
        if (reg.name == name) return reg;
    }
    return std::nullopt;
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

uint32_t register_value(const CpuState& state, const RegisterName& reg) {
    return reg.field == nullptr ? state.r[static_cast<std::size_t>(reg.index)] : state.*reg.field;
}

void set_register(CpuState& state, const RegisterName& reg, uint32_t value) {
    if (reg.field == nullptr)
        state.r[static_cast<std::size_t>(reg.index)] = value;
    else
        state.*reg.field = value;
}

Probe::Probe(Machine& machine, const Symbols& symbols) : machine_(machine), symbols_(symbols) {
    machine_.set_instruction_hook([this](const Cpu& cpu) { return before(cpu); });
    machine_.bus.set_observer(this);
}

Probe::~Probe() {
    machine_.set_instruction_hook({});
    machine_.bus.set_observer(nullptr);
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
    call_pending_ = false;
    return_pending_ = false;
    resuming_ = false;
    entry_ = {};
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
    path.insert(path.begin(), function_of(frames_.empty() ? machine_.cpu.state.pc : frames_.front().caller));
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

uint8_t Probe::peek8(uint32_t address) {
    quiet_ = true;
    const uint8_t value = machine_.peek(address);
    quiet_ = false;
    return value;
}

uint32_t Probe::peek32(uint32_t address) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value |= uint32_t{peek8(address + i)} << (8 * i);
    return value;
}

bool Probe::before(const Cpu& cpu) {
    const uint64_t now = machine_.cycle_counter();
    settle(cpu, now);
    if (!resuming_) {
        if (std::optional<std::string> why = stop_here(cpu)) {
            stop_ = std::move(why);
            goal_ = {};
            resuming_ = true;
            return false;
        }
    }
    resuming_ = false;
    pending_ = true;
    pc_ = cpu.state.pc;
    word_ = static_cast<uint16_t>(peek8(pc_) | peek8(pc_ + 1) << 8);
    began_ = now;
    if (trace_ != nullptr) before_ = cpu.state;
    access_count_ = 0;
    return true;
}

void Probe::settle(const Cpu& cpu, uint64_t now) {
    if (!pending_) return;
    pending_ = false;
    if (profiling_) {
        if (is_sleep(word_))
            profiler_.charge_halted(now - charged_to_);
        else
            profiler_.charge(now - charged_to_);
        charged_to_ = now;
    }
    if (goal_.kind == Goal::Kind::steps && goal_.steps > 0) --goal_.steps;
    if (trace_ != nullptr && pc_ >= trace_low_ && pc_ <= trace_high_) trace_line(cpu);
    if (is_call(word_)) {
        call_pending_ = true;
        call_site_ = pc_;
    }
    if (is_return(word_)) return_pending_ = true;
    const bool entered = entry_.pushes == 2 && cpu.state.pc == entry_.handler;
    // A delayed call or return takes effect after its slot.
    if (!cpu.state.delay_pending) {
        if (call_pending_) push_frame({entered ? entry_.return_pc : cpu.state.pc, call_site_, false, -1});
        if (return_pending_) pop_frame();
        call_pending_ = false;
        return_pending_ = false;
    }
    if (entered) {
        push_frame({entry_.handler, entry_.return_pc, true, entry_.vector});
        if (trace_ != nullptr) {
            std::fputs(
                format("{} interrupt {} -> {}\n", now, entry_.vector, describe(entry_.handler, symbols_))
                    .c_str(),
                trace_);
        }
    }
    entry_ = {};
}

std::optional<std::string> Probe::stop_here(const Cpu& cpu) {
    if (watch_hit_) {
        std::optional<std::string> hit = std::move(watch_hit_);
        watch_hit_.reset();
        return hit;
    }
    if (take_break_in()) return std::string(k_break_in_stop);
    const uint32_t pc = cpu.state.pc;
    for (const Breakpoint& b : breakpoints) {
        if (b.address != pc) continue;
        if (b.condition) {
            // Flipping the sign bit orders signed numbers as unsigned ones.
            const uint32_t flip = b.condition->is_signed ? 0x80000000u : 0;
            const uint32_t v = register_value(cpu.state, b.condition->reg) ^ flip;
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

void Probe::trace_line(const Cpu& cpu) {
    std::string text = instruction_text(pc_, word_);
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::string line = format("{} {}  {:04X}  {}", began_, describe(pc_, symbols_), word_, text);
    const CpuState& after = cpu.state;
    for (const RegisterName& reg : k_registers) {
        if (reg.name == "pc" || reg.name == "psr") continue;
        const uint32_t value = register_value(after, reg);
        if (value != register_value(before_, reg)) line += format(" {}=0x{:08X}", reg.name, value);
    }
    // Flags by name; the rest of the PSR (the interrupt level and the MAC bits) as a whole.
    const uint32_t changed = after.psr ^ before_.psr;
    line += flag_text(after.psr, changed);
    if ((changed & ~k_psr_flags) != 0) line += format(" psr=0x{:08X}", after.psr);
    for (std::size_t i = 0; i < access_count_; ++i) {
        const Access& a = accesses_[i];
        line += format(" [{}{} 0x{:08X}=0x{:X}]", a.write ? "w" : "r", a.width, a.address, a.value);
    }
    line += '\n';
    std::fputs(line.c_str(), trace_);
    if (--trace_left_ == 0) trace_ = nullptr;
}

void Probe::read(uint32_t address, uint32_t value, uint32_t width) {
    see(false, address, value, width);
}

void Probe::write(uint32_t address, uint32_t value, uint32_t width) {
    see(true, address, value, width);
}

void Probe::see(bool write, uint32_t address, uint32_t value, uint32_t width) {
    if (quiet_) return;
    const uint32_t table = machine_.cpu.state.trap_table_base;
    if (!write && width == 4 && address - table < k_trap_table_span && (address & 3) == 0) {
        entry_ = {static_cast<int>((address - table) / 4), value, machine_.cpu.state.sp, 0, 0};
    } else if (write && width == 4 && entry_.vector >= 0) {
        if (entry_.pushes == 0 && address == entry_.sp - 4) {
            entry_.return_pc = value;
            entry_.pushes = 1;
        } else if (entry_.pushes == 1 && address == entry_.sp - 8) {
            entry_.pushes = 2;
        }
    }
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

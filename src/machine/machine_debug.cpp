/*
 * Gives tools access to CPU registers by name or by table entry. One constant table serves the
 * listing, the lookup and each read or write, and an entry's member pointer decides which part of
 * the CPU state is touched.
 */
#include "machine/machine_debug.h"

#include <array>

namespace vantle {

namespace {

// The array size must equal the number of rows. A spare element would be value-initialised, with
// an empty name and a null field, so an empty name would match it and act on r0.
constexpr std::array<CpuRegister, 21> k_registers{{
    {"r0", nullptr, 0},         {"r1", nullptr, 1},         {"r2", nullptr, 2},
    {"r3", nullptr, 3},         {"r4", nullptr, 4},         {"r5", nullptr, 5},
    {"r6", nullptr, 6},         {"r7", nullptr, 7},         {"r8", nullptr, 8},
    {"r9", nullptr, 9},         {"r10", nullptr, 10},       {"r11", nullptr, 11},
    {"r12", nullptr, 12},       {"r13", nullptr, 13},       {"r14", nullptr, 14},
    {"r15", nullptr, 15},       {"sp", &CpuState::sp, 0},   {"pc", &CpuState::pc, 0},
    {"psr", &CpuState::psr, 0}, {"alr", &CpuState::alr, 0}, {"ahr", &CpuState::ahr, 0},
}};

}  // namespace

std::span<const CpuRegister> MachineDebug::registers() {
    return k_registers;
}

const CpuRegister* MachineDebug::register_named(std::string_view name) {
    // Only one '%' is dropped: "%r4" finds r4, "%%r4" finds nothing.
    if (name.starts_with('%')) name.remove_prefix(1);
    for (const CpuRegister& reg : k_registers) {
        if (reg.name == name) return &reg;
    }
    return nullptr;
}

uint32_t MachineDebug::value_in(const CpuState& state, const CpuRegister& reg) {
    return reg.field == nullptr ? state.r[reg.index] : state.*reg.field;
}

void MachineDebug::set(const CpuRegister& reg, uint32_t value) {
    CpuState& state = machine_.cpu.state;
    if (reg.field == nullptr)
        state.r[reg.index] = value;
    else
        state.*reg.field = value;
}

std::optional<uint32_t> MachineDebug::value(std::string_view name) const {
    const CpuRegister* reg = register_named(name);
    if (reg == nullptr) return std::nullopt;
    return value(*reg);
}

}  // namespace vantle

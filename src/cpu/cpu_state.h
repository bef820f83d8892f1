#pragma once

#include <array>
#include <cstdint>

namespace vantle {

// Everything a reset clears, in one record so reset is an assignment and tests compare it whole.
struct CpuState {
    std::array<uint32_t, 16> r{};
    uint32_t pc = 0;
    uint32_t sp = 0;
    uint32_t alr = 0;
    uint32_t ahr = 0;
    uint32_t psr = 0;
    std::array<uint32_t, 2> ext_imm{};
    int32_t ext_count = 0;
    bool irq_pending = false;
    int32_t irq_vector = 0;
    int32_t irq_level = 0;
    bool halted = false;
    uint8_t halt_kind = 0;  // 1 after halt, 2 after slp
    bool stopped = false;
    bool delay_pending = false;
    uint32_t delay_target = 0;
    uint8_t delay_sp_kind = 0;  // 1: ret.d, 2: call.d (both already moved SP)
    uint32_t trap_table_base = 0x400;

    bool operator==(const CpuState&) const = default;
};

}  // namespace vantle

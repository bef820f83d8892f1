/*
 * Scans, swaps and mirrors register bits, and carries out division one quotient bit at a time.
 * Each handler drops held EXT prefixes. The division handlers share AHR, ALR and the DS and N
 * flags, so code between the steps must preserve all four.
 */
#include <algorithm>
#include <bit>

#include "cpu/instructions.h"

namespace vantle::isa {

namespace {

constexpr int k_vector_zero_division = 4;

// scan0 and scan1 look at bits 31-24 only, so the count stops at 8.
void scan(Cpu& cpu, uint16_t word, uint32_t count) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    // For scan0, 0xE0000000 has three leading ones and gives 3; a result of 8 means that the top
    // byte holds no match, which C reports.
    const uint32_t result = std::min<uint32_t>(count, 8);
    s.r[low_reg(word)] = result;
    s.psr = (s.psr & ~(k_psr_n | k_psr_z | k_psr_v | k_psr_c)) | (result == 0 ? k_psr_z : 0) |
            (result == 8 ? k_psr_c : 0);
}

bool flag(const CpuState& s, uint32_t bit) {
    return (s.psr & bit) != 0;
}

}  // namespace

void scan0_rd_rs(Cpu& cpu, uint16_t word) {
    scan(cpu, word, static_cast<uint32_t>(std::countl_one(cpu.state.r[high_reg(word)])));
}

void scan1_rd_rs(Cpu& cpu, uint16_t word) {
    scan(cpu, word, static_cast<uint32_t>(std::countl_zero(cpu.state.r[high_reg(word)])));
}

void swap_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t v = s.r[high_reg(word)];
    s.r[low_reg(word)] = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void mirror_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    uint32_t v = s.r[high_reg(word)];
    // Bits reverse within each byte while the bytes stay in place: 0x00000001 becomes 0x00000080.
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    s.r[low_reg(word)] = v;
}

// Step division: div0s/div0u prepare AHR, DS and N; 32 div1 steps leave the quotient in ALR and the
// remainder in AHR; div2s and div3s correct a signed result.
void div0s_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t rs = s.r[high_reg(word)];
    // Checked before AHR and the flags are prepared, so this handler leaves them unchanged for a
    // zero divisor.
    if (rs == 0) {
        cpu.software_exception(k_vector_zero_division);
        return;
    }
    const uint32_t negative = s.alr >> 31;
    s.ahr = negative != 0 ? 0xFFFFFFFFu : 0;
    // DS takes the dividend's sign. The divisor's sign lands in bit 0, so this relies on N being
    // that bit.
    s.psr = (s.psr & ~(k_psr_ds | k_psr_n)) | (negative != 0 ? k_psr_ds : 0) | (rs >> 31);
}

void div0u_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    if (s.r[high_reg(word)] == 0) {
        cpu.software_exception(k_vector_zero_division);
        return;
    }
    s.ahr = 0;
    s.psr &= ~(k_psr_ds | k_psr_n);
}

void div1_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t rs = s.r[high_reg(word)];
    // AHR:ALR shifts left as one 64-bit value, freeing ALR's low bit for the quotient.
    const uint32_t ahr = (s.ahr << 1) | (s.alr >> 31);
    s.alr <<= 1;
    const bool ds = flag(s, k_psr_ds);
    const bool n = flag(s, k_psr_n);
    uint32_t t;
    bool succeeds;
    // Equal signs subtract and unlike signs add, so the remainder always moves towards zero. A
    // negative remainder that would reach exactly zero counts as a failure, which div2s_rs makes
    // good.
    if (ds == n) {
        t = ahr - rs;
        succeeds = ds ? ahr < rs : ahr >= rs;
    } else {
        const uint64_t sum = uint64_t{ahr} + rs;
        t = static_cast<uint32_t>(sum);
        const bool carries = (sum >> 32) != 0;
        succeeds = ds ? !carries : carries;
    }
    if (succeeds) {
        s.ahr = t;
        s.alr |= 1;
    } else {
        s.ahr = ahr;
    }
}

void div2s_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    if (!flag(s, k_psr_ds)) return;
    const uint32_t rs = s.r[high_reg(word)];
    // Dividing -6 by 3 leaves AHR = -3 and ALR = 1 after 32 steps; t is then 0, so ALR becomes 2
    // and AHR 0, and div3s negates ALR to -2.
    const uint32_t t = flag(s, k_psr_n) ? s.ahr - rs : s.ahr + rs;
    if (t == 0) {
        s.alr += 1;
        s.ahr = 0;
    }
}

void div3s(Cpu& cpu, uint16_t) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    // Only the quotient is negated; the remainder keeps the dividend's sign.
    if (flag(s, k_psr_n) != flag(s, k_psr_ds)) s.alr = 0 - s.alr;
}

}  // namespace vantle::isa

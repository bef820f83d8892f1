/*
 * Combines a register with an immediate from the instruction word, widened by any held EXT
 * prefixes, which are consumed on the way. With two prefixes the immediate fills all 32 bits, so
 * the signed and unsigned forms agree.
 */
#include "cpu/instructions.h"

namespace vantle::isa {

// add and sub widen imm6 unsigned; the other six sign-extend it.

void add_rd_imm6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    // A bare imm6 of 0x3F adds 63 here, whereas cmp_rd_sign6 compares with -1 for the same bits.
    rd = flags_add(s, rd, take_imm6_unsigned(s, imm6(word)), 0);
}

void sub_rd_imm6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    rd = flags_sub(s, rd, take_imm6_unsigned(s, imm6(word)), 0);
}

void cmp_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    flags_sub(s, s.r[low_reg(word)], take_imm6_signed(s, imm6(word)), 0);
}

void ld_w_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.r[low_reg(word)] = take_imm6_signed(s, imm6(word));
}

void and_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    // Sign extension lets a short mask keep the high bits: 0x30 becomes 0xFFFFFFF0 and clears only
    // bits 3-0.
    rd &= take_imm6_signed(s, imm6(word));
    flags_nz(s, rd);
}

void or_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    rd |= take_imm6_signed(s, imm6(word));
    flags_nz(s, rd);
}

void xor_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    rd ^= take_imm6_signed(s, imm6(word));
    flags_nz(s, rd);
}

void not_rd_sign6(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    uint32_t& rd = s.r[low_reg(word)];
    // The immediate is inverted, not rd, whose old value is lost.
    rd = ~take_imm6_signed(s, imm6(word));
    flags_nz(s, rd);
}

}  // namespace vantle::isa

/*
 * Moves data between registers and memory through a base register, and does register arithmetic
 * and logic. The memory handlers only pick a width and an increment mode for load_rb or store_rb,
 * and most of the arithmetic ones get their inputs from alu_operands. Both routes consume held EXT
 * prefixes, as a displacement or as an operand, and the remaining handlers discard them, so no
 * handler leaves a prefix for the next instruction.
 */
#include "cpu/instructions.h"
#include "cpu/memory_access.h"

namespace vantle::isa {

namespace {

// [%rb] or [%rb]+: the address is rb plus the EXT displacement; [%rb]+ then adds the access size to rb,
// after a load has written rd.
template <Width W, bool Increment>
void load_rb(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t rb = high_reg(word);
    // take_ext26 also clears the prefixes, so it must run exactly once per access; without EXT it
    // adds 0.
    const uint32_t address = s.r[rb] + take_ext26(s);
    s.r[low_reg(word)] = load<W>(cpu.bus(), address);
    // The displacement is not written back: with rb = 0x100 and EXT 0x20, a word load reads 0x120
    // and leaves rb at 0x104. If rd and rb are the same register, it ends as the loaded value plus
    // the size.
    if constexpr (Increment) s.r[rb] += access_size(W);
}

template <Width W, bool Increment>
void store_rb(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t rb = high_reg(word);
    const uint32_t address = s.r[rb] + take_ext26(s);
    store<W>(cpu.bus(), address, s.r[low_reg(word)]);
    // Incrementing after the store means that when rs and rb are the same register, memory
    // receives its value from before the increment.
    if constexpr (Increment) s.r[rb] += access_size(W);
}

// Without EXT the operands are rd and rs; with EXT they are rs and the EXT value.
struct Operands {
    uint32_t left;
    uint32_t right;
};

// The order of the pair matters to sub and cmp: without EXT they compute rd - rs, while an EXT
// value of 5 makes it rs - 5. In the EXT form the old rd is not read, so rd is purely a
// destination.
Operands alu_operands(CpuState& s, uint16_t word) {
    const uint32_t rs = s.r[high_reg(word)];
    // Test the count before take_ext26 clears it.
    if (s.ext_count == 0) return {s.r[low_reg(word)], rs};
    return {rs, take_ext26(s)};
}

}  // namespace

void ld_b_rd_rb(Cpu& cpu, uint16_t word) {
    load_rb<Width::Byte, false>(cpu, word);
}
void ld_ub_rd_rb(Cpu& cpu, uint16_t word) {
    load_rb<Width::UByte, false>(cpu, word);
}
void ld_h_rd_rb(Cpu& cpu, uint16_t word) {
    load_rb<Width::Half, false>(cpu, word);
}
void ld_uh_rd_rb(Cpu& cpu, uint16_t word) {
    load_rb<Width::UHalf, false>(cpu, word);
}
void ld_w_rd_rb(Cpu& cpu, uint16_t word) {
    load_rb<Width::Word, false>(cpu, word);
}
void ld_b_rb_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Byte, false>(cpu, word);
}
void ld_h_rb_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Half, false>(cpu, word);
}
void ld_w_rb_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Word, false>(cpu, word);
}

void ld_b_rd_rb_inc(Cpu& cpu, uint16_t word) {
    load_rb<Width::Byte, true>(cpu, word);
}
void ld_ub_rd_rb_inc(Cpu& cpu, uint16_t word) {
    load_rb<Width::UByte, true>(cpu, word);
}
void ld_h_rd_rb_inc(Cpu& cpu, uint16_t word) {
    load_rb<Width::Half, true>(cpu, word);
}
void ld_uh_rd_rb_inc(Cpu& cpu, uint16_t word) {
    load_rb<Width::UHalf, true>(cpu, word);
}
void ld_w_rd_rb_inc(Cpu& cpu, uint16_t word) {
    load_rb<Width::Word, true>(cpu, word);
}
void ld_b_rb_inc_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Byte, true>(cpu, word);
}
void ld_h_rb_inc_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Half, true>(cpu, word);
}
void ld_w_rb_inc_rs(Cpu& cpu, uint16_t word) {
    store_rb<Width::Word, true>(cpu, word);
}

void add_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    // Both operands are copied out before rd is written, so rd and rs may be the same register.
    s.r[low_reg(word)] = flags_add(s, o.left, o.right, 0);
}

void sub_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    s.r[low_reg(word)] = flags_sub(s, o.left, o.right, 0);
}

void cmp_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    // The difference is dropped, leaving rd as it was; only the effect of flags_sub on the state
    // remains.
    flags_sub(s, o.left, o.right, 0);
}

void ld_w_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    // A plain move has no use for an EXT value, so the prefixes are dropped, not added.
    s.ext_count = 0;
    s.r[low_reg(word)] = s.r[high_reg(word)];
}

void and_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    const uint32_t result = o.left & o.right;
    s.r[low_reg(word)] = result;
    flags_nz(s, result);
}

void or_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    const uint32_t result = o.left | o.right;
    s.r[low_reg(word)] = result;
    flags_nz(s, result);
}

void xor_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const Operands o = alu_operands(s, word);
    const uint32_t result = o.left ^ o.right;
    s.r[low_reg(word)] = result;
    flags_nz(s, result);
}

void not_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    // The source is rs alone, with or without EXT, unlike and, or and xor.
    s.ext_count = 0;
    const uint32_t result = ~s.r[high_reg(word)];
    s.r[low_reg(word)] = result;
    flags_nz(s, result);
}

}  // namespace vantle::isa

#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "cpu/cpu.h"

// Instruction handlers, one per instruction form, and the operand and flag helpers they share.
namespace vantle::isa {

// Register fields: bits 3-0 (rd, or rs of a store) and bits 7-4 (rs, rb).
inline uint32_t low_reg(uint16_t word) {
    return word & 0xFu;
}
inline uint32_t high_reg(uint16_t word) {
    return (word >> 4) & 0xFu;
}
inline uint32_t imm6(uint16_t word) {
    return (word >> 4) & 0x3Fu;
}
inline bool delayed(uint16_t word) {
    return (word & 0x100u) != 0;
}

// The low `bits` of `value`, sign-extended: a shift up and an arithmetic shift down, which the host does
// in one or two instructions.
inline uint32_t sign_extend(uint32_t value, int bits) {
    const int unused = 32 - bits;
    return static_cast<uint32_t>(static_cast<int32_t>(value << unused) >> unused);
}

// The held EXT operands, read through an execution context `c`: `c.ext_count()` prefixes are held in
// `c.s.ext_imm`, and `c.clear_ext()` consumes them.

// The held EXT operands as one value: e1, or e1:e2 (26 bits); 0 without EXT.
template <typename X>
[[gnu::always_inline]] inline uint32_t ext26(const X& c) {
    if (c.ext_count() == 0) [[likely]]
        return 0;
    if (c.ext_count() == 1) return c.s.ext_imm[0];
    return (c.s.ext_imm[0] << 13) | c.s.ext_imm[1];
}

// imm6 widened to e1:imm6 (19 bits) or e1:e2:imm6 (32 bits), zero-extended.
template <typename X>
[[gnu::always_inline]] inline uint32_t imm6_unsigned(const X& c, uint32_t imm) {
    if (c.ext_count() == 0) [[likely]]
        return imm;
    if (c.ext_count() == 1) return (c.s.ext_imm[0] << 6) | imm;
    return (c.s.ext_imm[0] << 19) | (c.s.ext_imm[1] << 6) | imm;
}

// As imm6_unsigned, but a bare imm6 and e1:imm6 are sign-extended.
template <typename X>
[[gnu::always_inline]] inline uint32_t imm6_signed(const X& c, uint32_t imm) {
    if (c.ext_count() == 0) [[likely]]
        return sign_extend(imm, 6);
    if (c.ext_count() == 1) return sign_extend((c.s.ext_imm[0] << 6) | imm, 19);
    return (c.s.ext_imm[0] << 19) | (c.s.ext_imm[1] << 6) | imm;
}

// disp8 widened and sign-extended, in halfwords. Two prefixes give bits 12-3 of e1, e2 and disp8.
template <typename X>
[[gnu::always_inline]] inline uint32_t branch_displacement(const X& c, uint16_t word) {
    const uint32_t disp8 = word & 0xFFu;
    if (c.ext_count() == 0) [[likely]]
        return sign_extend(disp8, 8);
    if (c.ext_count() == 1) return sign_extend((c.s.ext_imm[0] << 8) | disp8, 21);
    return sign_extend(((c.s.ext_imm[0] >> 3) << 21) | (c.s.ext_imm[1] << 8) | disp8, 31);
}

// The same, consuming the prefixes.
template <typename X>
[[gnu::always_inline]] inline uint32_t take_ext26(X& c) {
    const uint32_t value = ext26(c);
    c.clear_ext();
    return value;
}
template <typename X>
[[gnu::always_inline]] inline uint32_t take_imm6_unsigned(X& c, uint32_t imm) {
    const uint32_t value = imm6_unsigned(c, imm);
    c.clear_ext();
    return value;
}
template <typename X>
[[gnu::always_inline]] inline uint32_t take_imm6_signed(X& c, uint32_t imm) {
    const uint32_t value = imm6_signed(c, imm);
    c.clear_ext();
    return value;
}

// A sum or difference with its carry (borrow for a difference) and its signed overflow, each 0 or 1.
struct Arith {
    uint32_t value;
    uint32_t overflow;
    uint32_t carry;
};

// `add_with_carry` and `subtract_with_borrow` take a carry (borrow) in of 0 or 1; `add` and `subtract` take
// none, which saves the host loading one.
#if defined(__x86_64__) || defined(__i386__)

// One host instruction gives the value, the carry and the overflow together; `bt` first sets the host's
// carry from the carry in.
inline Arith add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    bool carry;
    bool overflow;
    asm("btl $0, %[in]\n\tadcl %[b], %[a]"
        : [a] "+r"(a), "=@ccc"(carry), "=@cco"(overflow)
        : [b] "r"(b), [in] "r"(carry_in));
    return {a, overflow, carry};
}

inline Arith subtract_with_borrow(uint32_t a, uint32_t b, uint32_t borrow_in) {
    bool borrow;
    bool overflow;
    asm("btl $0, %[in]\n\tsbbl %[b], %[a]"
        : [a] "+r"(a), "=@ccc"(borrow), "=@cco"(overflow)
        : [b] "r"(b), [in] "r"(borrow_in));
    return {a, overflow, borrow};
}

inline Arith add(uint32_t a, uint32_t b) {
    bool carry;
    bool overflow;
    asm("addl %[b], %[a]" : [a] "+r"(a), "=@ccc"(carry), "=@cco"(overflow) : [b] "r"(b));
    return {a, overflow, carry};
}

inline Arith subtract(uint32_t a, uint32_t b) {
    bool borrow;
    bool overflow;
    asm("subl %[b], %[a]" : [a] "+r"(a), "=@ccc"(borrow), "=@cco"(overflow) : [b] "r"(b));
    return {a, overflow, borrow};
}

#else

// Built from two-operand steps, whose carry and overflow the host computes itself: the carry in adds a
// carry (borrow) only where the first step had none, and flips an overflow the first step made.
inline Arith add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    uint32_t partial;
    uint32_t value;
    int32_t signed_partial;
    int32_t signed_value;
    const bool carry = __builtin_add_overflow(a, b, &partial);
    const bool carry_again = __builtin_add_overflow(partial, carry_in, &value);
    const bool overflow =
        __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &signed_partial);
    const bool overflow_again =
        __builtin_add_overflow(signed_partial, static_cast<int32_t>(carry_in), &signed_value);
    return {value, static_cast<uint32_t>(overflow != overflow_again),
            static_cast<uint32_t>(carry || carry_again)};
}

inline Arith subtract_with_borrow(uint32_t a, uint32_t b, uint32_t borrow_in) {
    uint32_t partial;
    uint32_t value;
    int32_t signed_partial;
    int32_t signed_value;
    const bool borrow = __builtin_sub_overflow(a, b, &partial);
    const bool borrow_again = __builtin_sub_overflow(partial, borrow_in, &value);
    const bool overflow =
        __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &signed_partial);
    const bool overflow_again =
        __builtin_sub_overflow(signed_partial, static_cast<int32_t>(borrow_in), &signed_value);
    return {value, static_cast<uint32_t>(overflow != overflow_again),
            static_cast<uint32_t>(borrow || borrow_again)};
}

inline Arith add(uint32_t a, uint32_t b) {
    return add_with_carry(a, b, 0);
}

inline Arith subtract(uint32_t a, uint32_t b) {
    return subtract_with_borrow(a, b, 0);
}

#endif

// The ten conditional jumps, in the order of their op1 (4-13).
enum class Condition : uint8_t { gt, ge, lt, le, ugt, uge, ult, ule, eq, ne };

constexpr bool condition_holds(Condition condition, bool n, bool z, bool v, bool c) {
    switch (condition) {
        case Condition::gt: return !z && n == v;
        case Condition::ge: return n == v;
        case Condition::lt: return n != v;
        case Condition::le: return z || n != v;
        case Condition::ugt: return !c && !z;
        case Condition::uge: return !c;
        case Condition::ult: return c;
        case Condition::ule: return c || z;
        case Condition::eq: return z;
        case Condition::ne: return !z;
    }
    return false;
}

// The shifts and rotations; imm4 of 8-15 shifts by 8, a register amount by its low five bits.
inline uint32_t imm4_amount(uint16_t word) {
    static constexpr std::array<uint8_t, 16> k_amounts{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8};
    return k_amounts[high_reg(word)];
}
enum class Shift : uint8_t { srl, sll, sra, rr, rl };

inline uint32_t shifted(Shift op, uint32_t v, uint32_t n) {
    switch (op) {
        case Shift::srl: return v >> n;
        case Shift::sll: return v << n;
        case Shift::sra: return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
        case Shift::rr: return std::rotr(v, static_cast<int>(n));
        case Shift::rl: return std::rotl(v, static_cast<int>(n));
    }
    return v;
}

// SP <- SP - 4, then the word at SP.
inline void push(Cpu& cpu, uint32_t value) {
    cpu.state.sp -= 4;
    cpu.bus().write32(cpu.state.sp, value);
}

inline uint32_t pop(Cpu& cpu) {
    const uint32_t value = cpu.bus().read32(cpu.state.sp);
    cpu.state.sp += 4;
    return value;
}

// Class 0.
void nop(Cpu& cpu, uint16_t word);
void slp(Cpu& cpu, uint16_t word);
void halt(Cpu& cpu, uint16_t word);
void pushn_rs(Cpu& cpu, uint16_t word);
void popn_rd(Cpu& cpu, uint16_t word);
void brk(Cpu& cpu, uint16_t word);
void retd(Cpu& cpu, uint16_t word);
void int_imm2(Cpu& cpu, uint16_t word);
void reti(Cpu& cpu, uint16_t word);
void call_rb(Cpu& cpu, uint16_t word);
void ret(Cpu& cpu, uint16_t word);
void jp_rb(Cpu& cpu, uint16_t word);
void jrgt_disp8(Cpu& cpu, uint16_t word);
void jrge_disp8(Cpu& cpu, uint16_t word);
void jrlt_disp8(Cpu& cpu, uint16_t word);
void jrle_disp8(Cpu& cpu, uint16_t word);
void jrugt_disp8(Cpu& cpu, uint16_t word);
void jruge_disp8(Cpu& cpu, uint16_t word);
void jrult_disp8(Cpu& cpu, uint16_t word);
void jrule_disp8(Cpu& cpu, uint16_t word);
void jreq_disp8(Cpu& cpu, uint16_t word);
void jrne_disp8(Cpu& cpu, uint16_t word);
void call_disp8(Cpu& cpu, uint16_t word);
void jp_disp8(Cpu& cpu, uint16_t word);

// Class 1: through [%rb], through [%rb]+, register arithmetic and logic.
void ld_b_rd_rb(Cpu& cpu, uint16_t word);
void ld_ub_rd_rb(Cpu& cpu, uint16_t word);
void ld_h_rd_rb(Cpu& cpu, uint16_t word);
void ld_uh_rd_rb(Cpu& cpu, uint16_t word);
void ld_w_rd_rb(Cpu& cpu, uint16_t word);
void ld_b_rb_rs(Cpu& cpu, uint16_t word);
void ld_h_rb_rs(Cpu& cpu, uint16_t word);
void ld_w_rb_rs(Cpu& cpu, uint16_t word);
void ld_b_rd_rb_inc(Cpu& cpu, uint16_t word);
void ld_ub_rd_rb_inc(Cpu& cpu, uint16_t word);
void ld_h_rd_rb_inc(Cpu& cpu, uint16_t word);
void ld_uh_rd_rb_inc(Cpu& cpu, uint16_t word);
void ld_w_rd_rb_inc(Cpu& cpu, uint16_t word);
void ld_b_rb_inc_rs(Cpu& cpu, uint16_t word);
void ld_h_rb_inc_rs(Cpu& cpu, uint16_t word);
void ld_w_rb_inc_rs(Cpu& cpu, uint16_t word);
void add_rd_rs(Cpu& cpu, uint16_t word);
void sub_rd_rs(Cpu& cpu, uint16_t word);
void cmp_rd_rs(Cpu& cpu, uint16_t word);
void ld_w_rd_rs(Cpu& cpu, uint16_t word);
void and_rd_rs(Cpu& cpu, uint16_t word);
void or_rd_rs(Cpu& cpu, uint16_t word);
void xor_rd_rs(Cpu& cpu, uint16_t word);
void not_rd_rs(Cpu& cpu, uint16_t word);

// Class 2: relative to SP.
void ld_b_rd_sp_imm6(Cpu& cpu, uint16_t word);
void ld_ub_rd_sp_imm6(Cpu& cpu, uint16_t word);
void ld_h_rd_sp_imm6(Cpu& cpu, uint16_t word);
void ld_uh_rd_sp_imm6(Cpu& cpu, uint16_t word);
void ld_w_rd_sp_imm6(Cpu& cpu, uint16_t word);
void ld_b_sp_imm6_rs(Cpu& cpu, uint16_t word);
void ld_h_sp_imm6_rs(Cpu& cpu, uint16_t word);
void ld_w_sp_imm6_rs(Cpu& cpu, uint16_t word);

// Class 3: register and immediate.
void add_rd_imm6(Cpu& cpu, uint16_t word);
void sub_rd_imm6(Cpu& cpu, uint16_t word);
void cmp_rd_sign6(Cpu& cpu, uint16_t word);
void ld_w_rd_sign6(Cpu& cpu, uint16_t word);
void and_rd_sign6(Cpu& cpu, uint16_t word);
void or_rd_sign6(Cpu& cpu, uint16_t word);
void xor_rd_sign6(Cpu& cpu, uint16_t word);
void not_rd_sign6(Cpu& cpu, uint16_t word);

// Class 4: stack pointer, shifts and rotations, scan/swap/mirror, step division.
void add_sp_imm10(Cpu& cpu, uint16_t word);
void sub_sp_imm10(Cpu& cpu, uint16_t word);
void srl_rd_imm4(Cpu& cpu, uint16_t word);
void sll_rd_imm4(Cpu& cpu, uint16_t word);
void sra_rd_imm4(Cpu& cpu, uint16_t word);
void sla_rd_imm4(Cpu& cpu, uint16_t word);
void rr_rd_imm4(Cpu& cpu, uint16_t word);
void rl_rd_imm4(Cpu& cpu, uint16_t word);
void srl_rd_rs(Cpu& cpu, uint16_t word);
void sll_rd_rs(Cpu& cpu, uint16_t word);
void sra_rd_rs(Cpu& cpu, uint16_t word);
void sla_rd_rs(Cpu& cpu, uint16_t word);
void rr_rd_rs(Cpu& cpu, uint16_t word);
void rl_rd_rs(Cpu& cpu, uint16_t word);
void scan0_rd_rs(Cpu& cpu, uint16_t word);
void scan1_rd_rs(Cpu& cpu, uint16_t word);
void swap_rd_rs(Cpu& cpu, uint16_t word);
void mirror_rd_rs(Cpu& cpu, uint16_t word);
void div0s_rs(Cpu& cpu, uint16_t word);
void div0u_rs(Cpu& cpu, uint16_t word);
void div1_rs(Cpu& cpu, uint16_t word);
void div2s_rs(Cpu& cpu, uint16_t word);
void div3s(Cpu& cpu, uint16_t word);

// Class 5: special registers, memory bits, carry arithmetic, register extension, multiplies.
void ld_w_sd_rs(Cpu& cpu, uint16_t word);
void ld_w_rd_ss(Cpu& cpu, uint16_t word);
void btst_rb_imm3(Cpu& cpu, uint16_t word);
void bclr_rb_imm3(Cpu& cpu, uint16_t word);
void bset_rb_imm3(Cpu& cpu, uint16_t word);
void bnot_rb_imm3(Cpu& cpu, uint16_t word);
void adc_rd_rs(Cpu& cpu, uint16_t word);
void sbc_rd_rs(Cpu& cpu, uint16_t word);
void ld_b_rd_rs(Cpu& cpu, uint16_t word);
void ld_ub_rd_rs(Cpu& cpu, uint16_t word);
void ld_h_rd_rs(Cpu& cpu, uint16_t word);
void ld_uh_rd_rs(Cpu& cpu, uint16_t word);
void mlt_h_rd_rs(Cpu& cpu, uint16_t word);
void mltu_h_rd_rs(Cpu& cpu, uint16_t word);
void mlt_w_rd_rs(Cpu& cpu, uint16_t word);
void mltu_w_rd_rs(Cpu& cpu, uint16_t word);
void mac_rs(Cpu& cpu, uint16_t word);

// Class 6, and every word the instruction map leaves out.
void ext_imm13(Cpu& cpu, uint16_t word);
void undefined(Cpu& cpu, uint16_t word);

}  // namespace vantle::isa

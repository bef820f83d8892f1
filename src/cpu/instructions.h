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
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VANTLE_PORTABLE)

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

// The sum taken 64 bits wide holds the carry in bit 32, a difference the borrow; a signed overflow is a
// result whose sign differs from both addends' (for a difference, from the minuend's where the operands'
// signs differ). A wider sum with the carry in costs fewer host instructions than two overflowing steps.
inline Arith add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    const uint64_t wide = uint64_t{a} + b + carry_in;
    const auto value = static_cast<uint32_t>(wide);
    return {value, ((a ^ value) & (b ^ value)) >> 31, static_cast<uint32_t>(wide >> 32)};
}

inline Arith subtract_with_borrow(uint32_t a, uint32_t b, uint32_t borrow_in) {
    const uint64_t wide = uint64_t{a} - b - borrow_in;
    const auto value = static_cast<uint32_t>(wide);
    return {value, ((a ^ b) & (a ^ value)) >> 31, static_cast<uint32_t>(wide >> 32) & 1u};
}

// Without a carry in, the host's own overflowing addition gives the carry, and its signed one the overflow.
inline Arith add(uint32_t a, uint32_t b) {
    uint32_t value;
    int32_t signed_value;
    const bool carry = __builtin_add_overflow(a, b, &value);
    const bool overflow =
        __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &signed_value);
    return {value, static_cast<uint32_t>(overflow), static_cast<uint32_t>(carry)};
}

inline Arith subtract(uint32_t a, uint32_t b) {
    uint32_t value;
    int32_t signed_value;
    const bool borrow = __builtin_sub_overflow(a, b, &value);
    const bool overflow =
        __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &signed_value);
    return {value, static_cast<uint32_t>(overflow), static_cast<uint32_t>(borrow)};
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

// The handlers of the forms only the step runs, each defined in its class's file; `undefined` is every
// word's without an instruction. The step's handlers of the loop's forms are in `instruction_forms.h`.
#define VANTLE_STEP_HANDLER(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_STEP_HANDLER_##path(handler)
#define VANTLE_STEP_HANDLER_step(handler) void handler(Cpu& cpu, uint16_t word);
#define VANTLE_STEP_HANDLER_loop(handler)
#define VANTLE_STEP_HANDLER_loop_relative(handler)
#define VANTLE_STEP_HANDLER_prefix(handler)
VANTLE_INSTRUCTION_SET(VANTLE_STEP_HANDLER)
#undef VANTLE_STEP_HANDLER
#undef VANTLE_STEP_HANDLER_step
#undef VANTLE_STEP_HANDLER_loop
#undef VANTLE_STEP_HANDLER_loop_relative
#undef VANTLE_STEP_HANDLER_prefix

}  // namespace vantle::isa

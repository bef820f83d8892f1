#pragma once

#include <cstdint>
#include <functional>

#include "cpu/cpu.h"
#include "cpu/instructions.h"
#include "cpu/memory_access.h"

// The instruction forms both the step and the loop for plain code run, each defined once over an
// execution context `c`, which offers:
//   c.s                                 the CpuState, for registers and held prefixes
//   c.ext_count(), c.clear_ext()        the prefixes held for this word, and consuming them
//   c.next_pc(), c.word_pc()            the address after the word, and the word's own
//   c.relative(distance)                a target `distance` bytes from the address after the word
//   c.nz(v), c.nzvc(arith), c.carry()   the flag rules' results, and C
//   c.holds(condition)                  a jump's condition on the flags
//   c.load<W>(a, v), c.store<W>(a, v)   an access, which consumes the prefixes
//   c.push(v), c.pop(v)                 a word on the stack, likewise
//   c.branch(word, target, sp_kind)     a taken branch, to an address or a relative target
//   c.delayed(word)                     whether a branch word has a delay slot; the loop's dispatch
//                                       sends every such word to the step, so its context says no
//   X::k_general                        whether the context can hold a delay slot and report
// A form returns false only where a context declines: before it has changed anything, so that the word
// runs again through the step. The step's context never declines.
namespace vantle::isa::forms {

// The step's context: the CPU's state, its PSR and the bus.
struct StepContext {
    static constexpr bool k_general = true;

    Cpu& cpu;
    CpuState& s;

    explicit StepContext(Cpu& owner) : cpu(owner), s(owner.state) {}

    int32_t ext_count() const { return s.ext_count; }
    void clear_ext() { s.ext_count = 0; }
    uint32_t next_pc() const { return s.pc; }
    uint32_t word_pc() const { return s.pc - 2; }
    uint32_t relative(uint32_t distance) const { return s.pc + distance; }
    static bool delayed(uint16_t word) { return isa::delayed(word); }

    // Rule NZ.
    void nz(uint32_t result) {
        set_flags(k_psr_n | k_psr_z, (result >> 31) | (static_cast<uint32_t>(result == 0) << 1));
    }
    // Rules ADD and SUB: N and Z from the value, V and C as computed.
    uint32_t nzvc(const Arith& x) {
        set_flags(k_psr_n | k_psr_z | k_psr_v | k_psr_c, (x.value >> 31) |
                                                             (static_cast<uint32_t>(x.value == 0) << 1) |
                                                             (x.overflow << 2) | (x.carry << 3));
        return x.value;
    }
    // The flags of `mask` set to `flags`. They are put together before they meet the PSR, which every
    // instruction that sets them reads from the last: the compiler would otherwise merge them into it one
    // by one, and each instruction would wait that much longer for the one before.
    void set_flags(uint32_t mask, uint32_t flags) {
        asm("" : "+r"(flags));
        s.psr = (s.psr & ~mask) | flags;
    }
    uint32_t carry() const { return (s.psr >> 3) & 1u; }
    bool holds(Condition condition) const {
        return condition_holds(condition, (s.psr & k_psr_n) != 0, (s.psr & k_psr_z) != 0,
                               (s.psr & k_psr_v) != 0, (s.psr & k_psr_c) != 0);
    }

    // The prefixes are consumed before the access: a device it reaches may request an interrupt, which
    // waits only while a prefix is held.
    template <Width W>
    bool load(uint32_t address, uint32_t& value) {
        clear_ext();
        value = isa::load<W>(cpu.bus(), address);
        return true;
    }
    template <Width W>
    bool store(uint32_t address, uint32_t value) {
        clear_ext();
        isa::store<W>(cpu.bus(), address, value);
        return true;
    }
    bool push(uint32_t value) {
        clear_ext();
        isa::push(cpu, value);
        return true;
    }
    bool pop(uint32_t& value) {
        clear_ext();
        value = isa::pop(cpu);
        return true;
    }

    // PC at once, or after the delay slot when d is set. sp_kind marks ret.d and call.d.
    void branch(uint16_t word, uint32_t target, uint8_t sp_kind) {
        if (isa::delayed(word)) {
            s.delay_pending = true;
            s.delay_target = target;
            s.delay_sp_kind = sp_kind;
        } else {
            s.pc = target;
        }
    }
};

void report_jp_d_rb(Cpu& cpu, uint16_t word);
void report_ext_triple(Cpu& cpu, uint32_t address);

#define VANTLE_FORM       \
    template <typename X> \
    [[gnu::always_inline]] inline bool

// Class 0.

VANTLE_FORM nop(X& c, uint16_t) {
    c.clear_ext();
    return true;
}

// The target is the word's own address plus twice the displacement.
template <typename X>
[[gnu::always_inline]] inline auto relative_target(const X& c, uint16_t word) {
    return c.relative(2 * branch_displacement(c, word) - 2);
}

template <Condition C, typename X>
[[gnu::always_inline]] inline bool jump_if(X& c, uint16_t word) {
    const auto target = relative_target(c, word);
    c.clear_ext();
    if (c.holds(C)) c.branch(word, target, 0);
    return true;
}

VANTLE_FORM jrgt_disp8(X& c, uint16_t word) {
    return jump_if<Condition::gt>(c, word);
}
VANTLE_FORM jrge_disp8(X& c, uint16_t word) {
    return jump_if<Condition::ge>(c, word);
}
VANTLE_FORM jrlt_disp8(X& c, uint16_t word) {
    return jump_if<Condition::lt>(c, word);
}
VANTLE_FORM jrle_disp8(X& c, uint16_t word) {
    return jump_if<Condition::le>(c, word);
}
VANTLE_FORM jrugt_disp8(X& c, uint16_t word) {
    return jump_if<Condition::ugt>(c, word);
}
VANTLE_FORM jruge_disp8(X& c, uint16_t word) {
    return jump_if<Condition::uge>(c, word);
}
VANTLE_FORM jrult_disp8(X& c, uint16_t word) {
    return jump_if<Condition::ult>(c, word);
}
VANTLE_FORM jrule_disp8(X& c, uint16_t word) {
    return jump_if<Condition::ule>(c, word);
}
VANTLE_FORM jreq_disp8(X& c, uint16_t word) {
    return jump_if<Condition::eq>(c, word);
}
VANTLE_FORM jrne_disp8(X& c, uint16_t word) {
    return jump_if<Condition::ne>(c, word);
}

VANTLE_FORM jp_disp8(X& c, uint16_t word) {
    const auto target = relative_target(c, word);
    c.clear_ext();
    c.branch(word, target, 0);
    return true;
}

// The return address skips the delay slot of call.d.
VANTLE_FORM call_disp8(X& c, uint16_t word) {
    const auto target = relative_target(c, word);
    if (!c.push(c.next_pc() + (c.delayed(word) ? 2 : 0))) return false;
    c.branch(word, target, 2);
    return true;
}

VANTLE_FORM call_rb(X& c, uint16_t word) {
    const uint32_t target = c.s.r[low_reg(word)];
    if (!c.push(c.next_pc() + (c.delayed(word) ? 2 : 0))) return false;
    c.branch(word, target, 2);
    return true;
}

VANTLE_FORM ret(X& c, uint16_t word) {
    uint32_t target;
    if (!c.pop(target)) return false;
    c.branch(word, target, 1);
    return true;
}

// jp.d %rb has no delay slot on the chip.
VANTLE_FORM jp_rb(X& c, uint16_t word) {
    if constexpr (X::k_general) {
        c.clear_ext();
        if (delayed(word)) [[unlikely]] {
            report_jp_d_rb(c.cpu, word);
            return true;
        }
    }
    c.branch(word, c.s.r[low_reg(word)], 0);
    return true;
}

// Class 1: through [%rb], through [%rb]+, register arithmetic and logic.

// [%rb] or [%rb]+: the address is rb plus the EXT displacement; [%rb]+ then adds the access size to rb,
// after a load has written rd.
template <Width W, bool Increment, typename X>
[[gnu::always_inline]] inline bool load_rb(X& c, uint16_t word) {
    const uint32_t rb = high_reg(word);
    uint32_t value;
    if (!c.template load<W>(c.s.r[rb] + ext26(c), value)) return false;
    c.s.r[low_reg(word)] = value;
    if constexpr (Increment) c.s.r[rb] += access_size(W);
    return true;
}

template <Width W, bool Increment, typename X>
[[gnu::always_inline]] inline bool store_rb(X& c, uint16_t word) {
    const uint32_t rb = high_reg(word);
    if (!c.template store<W>(c.s.r[rb] + ext26(c), c.s.r[low_reg(word)])) return false;
    if constexpr (Increment) c.s.r[rb] += access_size(W);
    return true;
}

VANTLE_FORM ld_b_rd_rb(X& c, uint16_t word) {
    return load_rb<Width::Byte, false>(c, word);
}
VANTLE_FORM ld_ub_rd_rb(X& c, uint16_t word) {
    return load_rb<Width::UByte, false>(c, word);
}
VANTLE_FORM ld_h_rd_rb(X& c, uint16_t word) {
    return load_rb<Width::Half, false>(c, word);
}
VANTLE_FORM ld_uh_rd_rb(X& c, uint16_t word) {
    return load_rb<Width::UHalf, false>(c, word);
}
VANTLE_FORM ld_w_rd_rb(X& c, uint16_t word) {
    return load_rb<Width::Word, false>(c, word);
}
VANTLE_FORM ld_b_rb_rs(X& c, uint16_t word) {
    return store_rb<Width::Byte, false>(c, word);
}
VANTLE_FORM ld_h_rb_rs(X& c, uint16_t word) {
    return store_rb<Width::Half, false>(c, word);
}
VANTLE_FORM ld_w_rb_rs(X& c, uint16_t word) {
    return store_rb<Width::Word, false>(c, word);
}
VANTLE_FORM ld_b_rd_rb_inc(X& c, uint16_t word) {
    return load_rb<Width::Byte, true>(c, word);
}
VANTLE_FORM ld_ub_rd_rb_inc(X& c, uint16_t word) {
    return load_rb<Width::UByte, true>(c, word);
}
VANTLE_FORM ld_h_rd_rb_inc(X& c, uint16_t word) {
    return load_rb<Width::Half, true>(c, word);
}
VANTLE_FORM ld_uh_rd_rb_inc(X& c, uint16_t word) {
    return load_rb<Width::UHalf, true>(c, word);
}
VANTLE_FORM ld_w_rd_rb_inc(X& c, uint16_t word) {
    return load_rb<Width::Word, true>(c, word);
}
VANTLE_FORM ld_b_rb_inc_rs(X& c, uint16_t word) {
    return store_rb<Width::Byte, true>(c, word);
}
VANTLE_FORM ld_h_rb_inc_rs(X& c, uint16_t word) {
    return store_rb<Width::Half, true>(c, word);
}
VANTLE_FORM ld_w_rb_inc_rs(X& c, uint16_t word) {
    return store_rb<Width::Word, true>(c, word);
}

// rd <- result, with rule NZ.
template <typename X>
[[gnu::always_inline]] inline bool set_rd_nz(X& c, uint16_t word, uint32_t result) {
    c.s.r[low_reg(word)] = result;
    c.nz(result);
    return true;
}

// Without EXT the operands are rd and rs; with EXT they are rs and the EXT value.
struct Operands {
    uint32_t left;
    uint32_t right;
};

template <typename X>
[[gnu::always_inline]] inline Operands alu_operands(X& c, uint16_t word) {
    const uint32_t rs = c.s.r[high_reg(word)];
    if (c.ext_count() == 0) [[likely]]
        return {c.s.r[low_reg(word)], rs};
    return {rs, take_ext26(c)};
}

VANTLE_FORM add_rd_rs(X& c, uint16_t word) {
    const Operands o = alu_operands(c, word);
    c.s.r[low_reg(word)] = c.nzvc(add(o.left, o.right));
    return true;
}
VANTLE_FORM sub_rd_rs(X& c, uint16_t word) {
    const Operands o = alu_operands(c, word);
    c.s.r[low_reg(word)] = c.nzvc(subtract(o.left, o.right));
    return true;
}
VANTLE_FORM cmp_rd_rs(X& c, uint16_t word) {
    const Operands o = alu_operands(c, word);
    c.nzvc(subtract(o.left, o.right));
    return true;
}
VANTLE_FORM ld_w_rd_rs(X& c, uint16_t word) {
    c.clear_ext();
    c.s.r[low_reg(word)] = c.s.r[high_reg(word)];
    return true;
}

template <typename X, typename Op>
[[gnu::always_inline]] inline bool logic_rd_rs(X& c, uint16_t word, Op op) {
    const Operands o = alu_operands(c, word);
    return set_rd_nz(c, word, op(o.left, o.right));
}

VANTLE_FORM and_rd_rs(X& c, uint16_t word) {
    return logic_rd_rs(c, word, std::bit_and<uint32_t>{});
}
VANTLE_FORM or_rd_rs(X& c, uint16_t word) {
    return logic_rd_rs(c, word, std::bit_or<uint32_t>{});
}
VANTLE_FORM xor_rd_rs(X& c, uint16_t word) {
    return logic_rd_rs(c, word, std::bit_xor<uint32_t>{});
}
VANTLE_FORM not_rd_rs(X& c, uint16_t word) {
    c.clear_ext();
    return set_rd_nz(c, word, ~c.s.r[high_reg(word)]);
}

// Class 2: relative to SP.

// A bare imm6 counts units of the access size; widened by EXT it counts bytes.
template <Width W, typename X>
[[gnu::always_inline]] inline uint32_t sp_address(const X& c, uint16_t word) {
    const uint32_t displacement =
        c.ext_count() == 0 ? imm6(word) * access_size(W) : imm6_unsigned(c, imm6(word));
    return c.s.sp + displacement;
}

template <Width W, typename X>
[[gnu::always_inline]] inline bool load_sp(X& c, uint16_t word) {
    uint32_t value;
    if (!c.template load<W>(sp_address<W>(c, word), value)) return false;
    c.s.r[low_reg(word)] = value;
    return true;
}

template <Width W, typename X>
[[gnu::always_inline]] inline bool store_sp(X& c, uint16_t word) {
    return c.template store<W>(sp_address<W>(c, word), c.s.r[low_reg(word)]);
}

VANTLE_FORM ld_b_rd_sp_imm6(X& c, uint16_t word) {
    return load_sp<Width::Byte>(c, word);
}
VANTLE_FORM ld_ub_rd_sp_imm6(X& c, uint16_t word) {
    return load_sp<Width::UByte>(c, word);
}
VANTLE_FORM ld_h_rd_sp_imm6(X& c, uint16_t word) {
    return load_sp<Width::Half>(c, word);
}
VANTLE_FORM ld_uh_rd_sp_imm6(X& c, uint16_t word) {
    return load_sp<Width::UHalf>(c, word);
}
VANTLE_FORM ld_w_rd_sp_imm6(X& c, uint16_t word) {
    return load_sp<Width::Word>(c, word);
}
VANTLE_FORM ld_b_sp_imm6_rs(X& c, uint16_t word) {
    return store_sp<Width::Byte>(c, word);
}
VANTLE_FORM ld_h_sp_imm6_rs(X& c, uint16_t word) {
    return store_sp<Width::Half>(c, word);
}
VANTLE_FORM ld_w_sp_imm6_rs(X& c, uint16_t word) {
    return store_sp<Width::Word>(c, word);
}

// Class 3: register and immediate. add and sub widen imm6 unsigned; the other six sign-extend it.

VANTLE_FORM add_rd_imm6(X& c, uint16_t word) {
    uint32_t& rd = c.s.r[low_reg(word)];
    rd = c.nzvc(add(rd, take_imm6_unsigned(c, imm6(word))));
    return true;
}
VANTLE_FORM sub_rd_imm6(X& c, uint16_t word) {
    uint32_t& rd = c.s.r[low_reg(word)];
    rd = c.nzvc(subtract(rd, take_imm6_unsigned(c, imm6(word))));
    return true;
}
VANTLE_FORM cmp_rd_sign6(X& c, uint16_t word) {
    c.nzvc(subtract(c.s.r[low_reg(word)], take_imm6_signed(c, imm6(word))));
    return true;
}
VANTLE_FORM ld_w_rd_sign6(X& c, uint16_t word) {
    c.s.r[low_reg(word)] = take_imm6_signed(c, imm6(word));
    return true;
}

template <typename X, typename Op>
[[gnu::always_inline]] inline bool logic_rd_sign6(X& c, uint16_t word, Op op) {
    const uint32_t rd = c.s.r[low_reg(word)];
    return set_rd_nz(c, word, op(rd, take_imm6_signed(c, imm6(word))));
}

VANTLE_FORM and_rd_sign6(X& c, uint16_t word) {
    return logic_rd_sign6(c, word, std::bit_and<uint32_t>{});
}
VANTLE_FORM or_rd_sign6(X& c, uint16_t word) {
    return logic_rd_sign6(c, word, std::bit_or<uint32_t>{});
}
VANTLE_FORM xor_rd_sign6(X& c, uint16_t word) {
    return logic_rd_sign6(c, word, std::bit_xor<uint32_t>{});
}
VANTLE_FORM not_rd_sign6(X& c, uint16_t word) {
    return logic_rd_sign6(c, word, [](uint32_t, uint32_t b) { return ~b; });
}

// Class 4: stack pointer, shifts and rotations.

VANTLE_FORM add_sp_imm10(X& c, uint16_t word) {
    c.clear_ext();
    c.s.sp += (word & 0x3FFu) * 4;
    return true;
}
VANTLE_FORM sub_sp_imm10(X& c, uint16_t word) {
    c.clear_ext();
    c.s.sp -= (word & 0x3FFu) * 4;
    return true;
}

// sla shifts as sll does. A register amount is its low five bits.
template <Shift Op, bool ByRegister, typename X>
[[gnu::always_inline]] inline bool shift(X& c, uint16_t word) {
    c.clear_ext();
    const uint32_t amount = ByRegister ? c.s.r[high_reg(word)] & 31u : imm4_amount(word);
    return set_rd_nz(c, word, shifted(Op, c.s.r[low_reg(word)], amount));
}

VANTLE_FORM srl_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::srl, false>(c, word);
}
VANTLE_FORM sll_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::sll, false>(c, word);
}
VANTLE_FORM sra_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::sra, false>(c, word);
}
VANTLE_FORM sla_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::sll, false>(c, word);
}
VANTLE_FORM rr_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::rr, false>(c, word);
}
VANTLE_FORM rl_rd_imm4(X& c, uint16_t word) {
    return shift<Shift::rl, false>(c, word);
}
VANTLE_FORM srl_rd_rs(X& c, uint16_t word) {
    return shift<Shift::srl, true>(c, word);
}
VANTLE_FORM sll_rd_rs(X& c, uint16_t word) {
    return shift<Shift::sll, true>(c, word);
}
VANTLE_FORM sra_rd_rs(X& c, uint16_t word) {
    return shift<Shift::sra, true>(c, word);
}
VANTLE_FORM sla_rd_rs(X& c, uint16_t word) {
    return shift<Shift::sll, true>(c, word);
}
VANTLE_FORM rr_rd_rs(X& c, uint16_t word) {
    return shift<Shift::rr, true>(c, word);
}
VANTLE_FORM rl_rd_rs(X& c, uint16_t word) {
    return shift<Shift::rl, true>(c, word);
}

// Class 5: carry arithmetic and register extension.

VANTLE_FORM adc_rd_rs(X& c, uint16_t word) {
    c.clear_ext();
    uint32_t& rd = c.s.r[low_reg(word)];
    rd = c.nzvc(add_with_carry(rd, c.s.r[high_reg(word)], c.carry()));
    return true;
}
VANTLE_FORM sbc_rd_rs(X& c, uint16_t word) {
    c.clear_ext();
    uint32_t& rd = c.s.r[low_reg(word)];
    rd = c.nzvc(subtract_with_borrow(rd, c.s.r[high_reg(word)], c.carry()));
    return true;
}

template <Width W, typename X>
[[gnu::always_inline]] inline bool load_rs(X& c, uint16_t word) {
    c.clear_ext();
    c.s.r[low_reg(word)] = extend<W>(c.s.r[high_reg(word)]);
    return true;
}

VANTLE_FORM ld_b_rd_rs(X& c, uint16_t word) {
    return load_rs<Width::Byte>(c, word);
}
VANTLE_FORM ld_ub_rd_rs(X& c, uint16_t word) {
    return load_rs<Width::UByte>(c, word);
}
VANTLE_FORM ld_h_rd_rs(X& c, uint16_t word) {
    return load_rs<Width::Half>(c, word);
}
VANTLE_FORM ld_uh_rd_rs(X& c, uint16_t word) {
    return load_rs<Width::UHalf>(c, word);
}

// Class 6. Holds two operands; a third prefix replaces the second, as the chip keeps the first and the
// latest, and is reported.
VANTLE_FORM ext_imm13(X& c, uint16_t word) {
    const uint32_t imm13 = word & 0x1FFFu;
    const int32_t held = c.ext_count();
    if (held < 2) [[likely]] {
        c.s.ext_imm[static_cast<std::size_t>(held)] = imm13;
        c.s.ext_count = held + 1;
        return true;
    }
    report_ext_triple(c.cpu, c.word_pc());
    c.s.ext_imm[1] = imm13;
    return true;
}

#undef VANTLE_FORM

}  // namespace vantle::isa::forms

namespace vantle::isa {

// The step's handler of each form the loop runs too.
#define VANTLE_FORM_HANDLER(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_FORM_HANDLER_##path(handler)
#define VANTLE_FORM_HANDLER_step(handler)
#define VANTLE_FORM_HANDLER_loop(handler)          \
    inline void handler(Cpu& cpu, uint16_t word) { \
        forms::StepContext c(cpu);                 \
        forms::handler(c, word);                   \
    }
#define VANTLE_FORM_HANDLER_loop_relative(handler) VANTLE_FORM_HANDLER_loop(handler)
#define VANTLE_FORM_HANDLER_prefix(handler) VANTLE_FORM_HANDLER_loop(handler)
VANTLE_INSTRUCTION_SET(VANTLE_FORM_HANDLER)
#undef VANTLE_FORM_HANDLER
#undef VANTLE_FORM_HANDLER_step
#undef VANTLE_FORM_HANDLER_loop
#undef VANTLE_FORM_HANDLER_loop_relative
#undef VANTLE_FORM_HANDLER_prefix

}  // namespace vantle::isa

#include <array>
#include <bit>
#include <cstddef>
#include <iterator>

#include "base/little_endian.h"
#include "cpu/cpu.h"
#include "cpu/instructions.h"
#include "cpu/memory_access.h"
#include "cpu/opcode_table.h"

namespace vantle {

namespace {

using isa::Width;

// N, Z, V and C as the loop keeps them between instructions: N is bit 31 of `nz` and Z is set when `nz`
// is 0, so that storing a result sets both; V and C are 0 or 1. A PSR with N and Z both set has no such
// form, and the general step runs until an instruction sets them apart again.
struct LiveFlags {
    uint32_t nz;
    bool v;
    bool c;

    static bool fits(uint32_t psr) { return (psr & (k_psr_n | k_psr_z)) != (k_psr_n | k_psr_z); }
    static LiveFlags from_psr(uint32_t psr) {
        return {(psr & k_psr_n) != 0 ? 0x80000000u : (~psr & k_psr_z), (psr & k_psr_v) != 0,
                (psr & k_psr_c) != 0};
    }
    uint32_t into_psr(uint32_t psr) const {
        return (psr & ~(k_psr_n | k_psr_z | k_psr_v | k_psr_c)) | (nz >> 31) |
               (static_cast<uint32_t>(nz == 0) << 1) | (static_cast<uint32_t>(v) << 2) |
               (static_cast<uint32_t>(c) << 3);
    }
    uint32_t nzvc(const isa::Arith& x) {
        nz = x.value;
        v = x.overflow != 0;
        c = x.carry != 0;
        return x.value;
    }
    bool holds(isa::Condition condition) const {
        return isa::condition_holds(condition, (nz >> 31) != 0, nz == 0, v, c);
    }
};

// A load or store made directly in RAM, taking its cost from `left`; false, with nothing done, where
// `Bus::direct` declines it.
template <Width W>
[[gnu::always_inline]] inline bool load_direct(Bus& bus, uint32_t address, uint32_t& value, int64_t& left) {
    const DirectAccess access = bus.direct<isa::access_size(W), false>(address);
    if (access.host == nullptr) return false;
    if constexpr (isa::access_size(W) == 1) value = isa::extend<W>(*access.host);
    if constexpr (isa::access_size(W) == 2) value = isa::extend<W>(load16(access.host));
    if constexpr (isa::access_size(W) == 4) value = load32(access.host);
    left -= access.cost;
    return true;
}

template <Width W>
[[gnu::always_inline]] inline bool store_direct(Bus& bus, uint32_t address, uint32_t value, int64_t& left) {
    const DirectAccess access = bus.direct<isa::access_size(W), true>(address);
    if (access.host == nullptr) return false;
    if constexpr (W == Width::Byte) *access.host = static_cast<uint8_t>(value);
    if constexpr (W == Width::Half) store16(access.host, static_cast<uint16_t>(value));
    if constexpr (W == Width::Word) store32(access.host, value);
    left -= access.cost;
    return true;
}

}  // namespace

// Runs code from the fetch window until `cycle_counter` reaches `until`, the code leaves the window, or the
// CPU is no longer in plain state (halted, or an exception held). The word's host address, the flags and the
// cycles left are held in locals. Words that cannot report, raise an exception or reach a device run
// inline; a form either runs whole and goes on to the next word (or to where it jumped), or leaves
// everything as it was and hands the word to `general`, which writes the locals back, runs the word's
// handler as `step` does, steps through any prefixes and delay slot that follow, and reads the locals
// again. Every instruction charges and changes exactly what `step` would.
[[gnu::flatten]] void Cpu::run_plain(uint64_t& cycle_counter, uint64_t until) {
    static const void* const k_targets[] = {&&form_step,
                                            &&form_nop,
                                            &&form_jrgt_disp8,
                                            &&form_jrge_disp8,
                                            &&form_jrlt_disp8,
                                            &&form_jrle_disp8,
                                            &&form_jrugt_disp8,
                                            &&form_jruge_disp8,
                                            &&form_jrult_disp8,
                                            &&form_jrule_disp8,
                                            &&form_jreq_disp8,
                                            &&form_jrne_disp8,
                                            &&form_jp_disp8,
                                            &&form_call_disp8,
                                            &&form_call_rb,
                                            &&form_ret,
                                            &&form_jp_rb,
                                            &&form_ld_b_rd_rb,
                                            &&form_ld_ub_rd_rb,
                                            &&form_ld_h_rd_rb,
                                            &&form_ld_uh_rd_rb,
                                            &&form_ld_w_rd_rb,
                                            &&form_ld_b_rb_rs,
                                            &&form_ld_h_rb_rs,
                                            &&form_ld_w_rb_rs,
                                            &&form_ld_b_rd_rb_inc,
                                            &&form_ld_ub_rd_rb_inc,
                                            &&form_ld_h_rd_rb_inc,
                                            &&form_ld_uh_rd_rb_inc,
                                            &&form_ld_w_rd_rb_inc,
                                            &&form_ld_b_rb_inc_rs,
                                            &&form_ld_h_rb_inc_rs,
                                            &&form_ld_w_rb_inc_rs,
                                            &&form_add_rd_rs,
                                            &&form_sub_rd_rs,
                                            &&form_cmp_rd_rs,
                                            &&form_ld_w_rd_rs,
                                            &&form_and_rd_rs,
                                            &&form_or_rd_rs,
                                            &&form_xor_rd_rs,
                                            &&form_not_rd_rs,
                                            &&form_ld_b_rd_sp_imm6,
                                            &&form_ld_ub_rd_sp_imm6,
                                            &&form_ld_h_rd_sp_imm6,
                                            &&form_ld_uh_rd_sp_imm6,
                                            &&form_ld_w_rd_sp_imm6,
                                            &&form_ld_b_sp_imm6_rs,
                                            &&form_ld_h_sp_imm6_rs,
                                            &&form_ld_w_sp_imm6_rs,
                                            &&form_add_rd_imm6,
                                            &&form_sub_rd_imm6,
                                            &&form_cmp_rd_sign6,
                                            &&form_ld_w_rd_sign6,
                                            &&form_and_rd_sign6,
                                            &&form_or_rd_sign6,
                                            &&form_xor_rd_sign6,
                                            &&form_not_rd_sign6,
                                            &&form_add_sp_imm10,
                                            &&form_sub_sp_imm10,
                                            &&form_srl_rd_imm4,
                                            &&form_sll_rd_imm4,
                                            &&form_sra_rd_imm4,
                                            &&form_sla_rd_imm4,
                                            &&form_rr_rd_imm4,
                                            &&form_rl_rd_imm4,
                                            &&form_srl_rd_rs,
                                            &&form_sll_rd_rs,
                                            &&form_sra_rd_rs,
                                            &&form_sla_rd_rs,
                                            &&form_rr_rd_rs,
                                            &&form_rl_rd_rs,
                                            &&form_adc_rd_rs,
                                            &&form_sbc_rd_rs,
                                            &&form_ld_b_rd_rs,
                                            &&form_ld_ub_rd_rs,
                                            &&form_ld_h_rd_rs,
                                            &&form_ld_uh_rd_rs,
                                            &&form_ext_imm13};
    static const void* const k_prefixed_targets[] = {
        &&general,  // step
        &&general,  // nop
        &&prefixed_jrgt_disp8,
        &&prefixed_jrge_disp8,
        &&prefixed_jrlt_disp8,
        &&prefixed_jrle_disp8,
        &&prefixed_jrugt_disp8,
        &&prefixed_jruge_disp8,
        &&prefixed_jrult_disp8,
        &&prefixed_jrule_disp8,
        &&prefixed_jreq_disp8,
        &&prefixed_jrne_disp8,
        &&prefixed_jp_disp8,
        &&prefixed_call_disp8,
        &&general,  // call_rb
        &&general,  // ret
        &&general,  // jp_rb
        &&prefixed_ld_b_rd_rb,
        &&prefixed_ld_ub_rd_rb,
        &&prefixed_ld_h_rd_rb,
        &&prefixed_ld_uh_rd_rb,
        &&prefixed_ld_w_rd_rb,
        &&prefixed_ld_b_rb_rs,
        &&prefixed_ld_h_rb_rs,
        &&prefixed_ld_w_rb_rs,
        &&general,  // ld_b_rd_rb_inc
        &&general,  // ld_ub_rd_rb_inc
        &&general,  // ld_h_rd_rb_inc
        &&general,  // ld_uh_rd_rb_inc
        &&general,  // ld_w_rd_rb_inc
        &&general,  // ld_b_rb_inc_rs
        &&general,  // ld_h_rb_inc_rs
        &&general,  // ld_w_rb_inc_rs
        &&prefixed_add_rd_rs,
        &&prefixed_sub_rd_rs,
        &&prefixed_cmp_rd_rs,
        &&general,  // ld_w_rd_rs
        &&prefixed_and_rd_rs,
        &&prefixed_or_rd_rs,
        &&prefixed_xor_rd_rs,
        &&general,  // not_rd_rs
        &&prefixed_ld_b_rd_sp_imm6,
        &&prefixed_ld_ub_rd_sp_imm6,
        &&prefixed_ld_h_rd_sp_imm6,
        &&prefixed_ld_uh_rd_sp_imm6,
        &&prefixed_ld_w_rd_sp_imm6,
        &&prefixed_ld_b_sp_imm6_rs,
        &&prefixed_ld_h_sp_imm6_rs,
        &&prefixed_ld_w_sp_imm6_rs,
        &&prefixed_add_rd_imm6,
        &&prefixed_sub_rd_imm6,
        &&prefixed_cmp_rd_sign6,
        &&prefixed_ld_w_rd_sign6,
        &&prefixed_and_rd_sign6,
        &&prefixed_or_rd_sign6,
        &&prefixed_xor_rd_sign6,
        &&prefixed_not_rd_sign6,
        &&general,  // add_sp_imm10
        &&general,  // sub_sp_imm10
        &&general,  // srl_rd_imm4
        &&general,  // sll_rd_imm4
        &&general,  // sra_rd_imm4
        &&general,  // sla_rd_imm4
        &&general,  // rr_rd_imm4
        &&general,  // rl_rd_imm4
        &&general,  // srl_rd_rs
        &&general,  // sll_rd_rs
        &&general,  // sra_rd_rs
        &&general,  // sla_rd_rs
        &&general,  // rr_rd_rs
        &&general,  // rl_rd_rs
        &&general,  // adc_rd_rs
        &&general,  // sbc_rd_rs
        &&general,  // ld_b_rd_rs
        &&general,  // ld_ub_rd_rs
        &&general,  // ld_h_rd_rs
        &&general,  // ld_uh_rd_rs
        &&prefixed_ext_imm13,
    };
    static_assert(std::size(k_targets) == k_fast_forms && std::size(k_prefixed_targets) == k_fast_forms);
    // Every word's own target, so that an unprefixed word dispatches with a single load.
    static const std::array<const void*, k_instruction_words> k_word_targets = [] {
        std::array<const void*, k_instruction_words> targets{};
        for (std::size_t word = 0; word < k_instruction_words; ++word)
            targets[word] = k_targets[static_cast<uint8_t>(fast_form_table[word])];
        return targets;
    }();

    CpuState& s = state;
    if (!LiveFlags::fits(s.psr)) return;
    const FetchWindow window = bus_.fetch_window(s.pc);
    // An odd offset rotates to a huge index and so lies outside the window like any other.
    const auto inside = [&](uint32_t offset) { return std::rotr(offset, 1) < window.halfwords; };
    if (!inside(s.pc - window.base)) return;
    const uint32_t bytes = 2 * window.halfwords;
    const uint8_t* const begin = window.host;
    const uint8_t* const end = begin + bytes;
    // The word about to run, and PC for when `next` reaches `end`: the window's end, or a jump target
    // outside the window.
    const uint8_t* next = begin + (s.pc - window.base);
    uint32_t pc_at_end = window.base + bytes;
    const auto pc_of = [&](const uint8_t* p) { return window.base + static_cast<uint32_t>(p - begin); };
    // Moves `next` to an offset in the window; one outside it ends the run with PC there.
    const auto go_to = [&](uint32_t offset) {
        if (inside(offset)) {
            next = begin + offset;
        } else {
            pc_at_end = window.base + offset;
            next = end;
        }
    };
    const auto jump = [&](uint32_t target) { go_to(target - window.base); };
    LiveFlags flags = LiveFlags::from_psr(s.psr);
    // Cycles left to `until`; below 0 once the last instruction overshot it.
    auto left = static_cast<int64_t>(until - cycle_counter);
    int64_t synced = left;  // `left` when bus.cycles was last brought up to date
    const int64_t fetch_cost = window.cost;
    const FastForm* const forms = fast_form_table.data();
    uint16_t word = 0;
    uint32_t target = 0;
    uint32_t cycles_before = 0;

    // Fields are decoded only by the forms that use them.
    const auto rd = [&]() -> uint32_t& { return s.r[isa::low_reg(word)]; };
    const auto rb = [&]() -> uint32_t& { return s.r[isa::high_reg(word)]; };
    const auto sign6 = [&] { return isa::sign_extend(isa::imm6(word), 6); };
    const auto relative = [&] { return pc_of(next) + 2 * isa::sign_extend(word & 0xFFu, 8); };
    // A jump by disp8 halfwords from the word, worked out in the window's own offsets.
    const auto jump_by_disp8 = [&] {
        go_to(static_cast<uint32_t>(next - begin) + 2 * isa::sign_extend(word & 0xFFu, 8));
    };
    const auto sp_offset = [&](Width w) { return s.sp + isa::imm6(word) * isa::access_size(w); };
    // call: the return address goes on the stack, then PC to the target.
    const auto call = [&](uint32_t call_target) {
        if (isa::delayed(word) || !store_direct<Width::Word>(bus_, s.sp - 4, pc_of(next) + 2, left))
            return false;
        s.sp -= 4;
        jump(call_target);
        return true;
    };

    goto fetch;
next_word:
    next += 2;
jumped:
    left -= fetch_cost;
fetch:
    if (left <= 0 || next == end) goto finish;
    word = load16(next);
    goto* k_word_targets[word];

form_step:
    goto general;
form_nop:
    goto next_word;
form_jrgt_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::gt)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrge_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::ge)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrlt_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::lt)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrle_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::le)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrugt_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::ugt)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jruge_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::uge)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrult_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::ult)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrule_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::ule)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jreq_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::eq)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jrne_disp8:
    if (isa::delayed(word)) goto general;
    if (!flags.holds(isa::Condition::ne)) goto next_word;
    jump_by_disp8();
    goto jumped;
form_jp_disp8:
    if (isa::delayed(word)) goto general;
    jump_by_disp8();
    goto jumped;
form_call_disp8:
    if (!call(relative())) goto general;
    goto jumped;
form_call_rb:
    if (!call(rd())) goto general;
    goto jumped;
form_ret:
    if (isa::delayed(word) || !load_direct<Width::Word>(bus_, s.sp, target, left)) goto general;
    s.sp += 4;
    jump(target);
    goto jumped;
form_jp_rb:
    if (isa::delayed(word)) goto general;
    jump(rd());
    goto jumped;
form_ld_b_rd_rb:
    if (!load_direct<Width::Byte>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_ub_rd_rb:
    if (!load_direct<Width::UByte>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_h_rd_rb:
    if (!load_direct<Width::Half>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_uh_rd_rb:
    if (!load_direct<Width::UHalf>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_w_rd_rb:
    if (!load_direct<Width::Word>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_b_rb_rs:
    if (!store_direct<Width::Byte>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_h_rb_rs:
    if (!store_direct<Width::Half>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_w_rb_rs:
    if (!store_direct<Width::Word>(bus_, rb(), rd(), left)) goto general;
    goto next_word;
form_ld_b_rd_rb_inc:
    if (!load_direct<Width::Byte>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Byte);
    goto next_word;
form_ld_ub_rd_rb_inc:
    if (!load_direct<Width::UByte>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::UByte);
    goto next_word;
form_ld_h_rd_rb_inc:
    if (!load_direct<Width::Half>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Half);
    goto next_word;
form_ld_uh_rd_rb_inc:
    if (!load_direct<Width::UHalf>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::UHalf);
    goto next_word;
form_ld_w_rd_rb_inc:
    if (!load_direct<Width::Word>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Word);
    goto next_word;
form_ld_b_rb_inc_rs:
    if (!store_direct<Width::Byte>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Byte);
    goto next_word;
form_ld_h_rb_inc_rs:
    if (!store_direct<Width::Half>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Half);
    goto next_word;
form_ld_w_rb_inc_rs:
    if (!store_direct<Width::Word>(bus_, rb(), rd(), left)) goto general;
    rb() += isa::access_size(Width::Word);
    goto next_word;
form_add_rd_rs:
    rd() = flags.nzvc(isa::add_with_carry(rd(), rb(), 0));
    goto next_word;
form_sub_rd_rs:
    rd() = flags.nzvc(isa::subtract_with_borrow(rd(), rb(), 0));
    goto next_word;
form_cmp_rd_rs:
    flags.nzvc(isa::subtract_with_borrow(rd(), rb(), 0));
    goto next_word;
form_ld_w_rd_rs:
    rd() = rb();
    goto next_word;
form_and_rd_rs:
    flags.nz = (rd() &= rb());
    goto next_word;
form_or_rd_rs:
    flags.nz = (rd() |= rb());
    goto next_word;
form_xor_rd_rs:
    flags.nz = (rd() ^= rb());
    goto next_word;
form_not_rd_rs:
    flags.nz = (rd() = ~rb());
    goto next_word;
form_ld_b_rd_sp_imm6:
    if (!load_direct<Width::Byte>(bus_, sp_offset(Width::Byte), rd(), left)) goto general;
    goto next_word;
form_ld_ub_rd_sp_imm6:
    if (!load_direct<Width::UByte>(bus_, sp_offset(Width::UByte), rd(), left)) goto general;
    goto next_word;
form_ld_h_rd_sp_imm6:
    if (!load_direct<Width::Half>(bus_, sp_offset(Width::Half), rd(), left)) goto general;
    goto next_word;
form_ld_uh_rd_sp_imm6:
    if (!load_direct<Width::UHalf>(bus_, sp_offset(Width::UHalf), rd(), left)) goto general;
    goto next_word;
form_ld_w_rd_sp_imm6:
    if (!load_direct<Width::Word>(bus_, sp_offset(Width::Word), rd(), left)) goto general;
    goto next_word;
form_ld_b_sp_imm6_rs:
    if (!store_direct<Width::Byte>(bus_, sp_offset(Width::Byte), rd(), left)) goto general;
    goto next_word;
form_ld_h_sp_imm6_rs:
    if (!store_direct<Width::Half>(bus_, sp_offset(Width::Half), rd(), left)) goto general;
    goto next_word;
form_ld_w_sp_imm6_rs:
    if (!store_direct<Width::Word>(bus_, sp_offset(Width::Word), rd(), left)) goto general;
    goto next_word;
form_add_rd_imm6:
    rd() = flags.nzvc(isa::add_with_carry(rd(), isa::imm6(word), 0));
    goto next_word;
form_sub_rd_imm6:
    rd() = flags.nzvc(isa::subtract_with_borrow(rd(), isa::imm6(word), 0));
    goto next_word;
form_cmp_rd_sign6:
    flags.nzvc(isa::subtract_with_borrow(rd(), sign6(), 0));
    goto next_word;
form_ld_w_rd_sign6:
    rd() = sign6();
    goto next_word;
form_and_rd_sign6:
    flags.nz = (rd() &= sign6());
    goto next_word;
form_or_rd_sign6:
    flags.nz = (rd() |= sign6());
    goto next_word;
form_xor_rd_sign6:
    flags.nz = (rd() ^= sign6());
    goto next_word;
form_not_rd_sign6:
    flags.nz = (rd() = ~sign6());
    goto next_word;
form_add_sp_imm10:
    s.sp += (word & 0x3FFu) * 4;
    goto next_word;
form_sub_sp_imm10:
    s.sp -= (word & 0x3FFu) * 4;
    goto next_word;
form_srl_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::srl, rd(), isa::imm4_amount(word)));
    goto next_word;
form_sll_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::sll, rd(), isa::imm4_amount(word)));
    goto next_word;
form_sra_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::sra, rd(), isa::imm4_amount(word)));
    goto next_word;
form_sla_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::sll, rd(), isa::imm4_amount(word)));
    goto next_word;
form_rr_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::rr, rd(), isa::imm4_amount(word)));
    goto next_word;
form_rl_rd_imm4:
    flags.nz = (rd() = isa::shifted(isa::Shift::rl, rd(), isa::imm4_amount(word)));
    goto next_word;
form_srl_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::srl, rd(), rb() & 31u));
    goto next_word;
form_sll_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::sll, rd(), rb() & 31u));
    goto next_word;
form_sra_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::sra, rd(), rb() & 31u));
    goto next_word;
form_sla_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::sll, rd(), rb() & 31u));
    goto next_word;
form_rr_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::rr, rd(), rb() & 31u));
    goto next_word;
form_rl_rd_rs:
    flags.nz = (rd() = isa::shifted(isa::Shift::rl, rd(), rb() & 31u));
    goto next_word;
form_adc_rd_rs:
    rd() = flags.nzvc(isa::add_with_carry(rd(), rb(), flags.c ? 1 : 0));
    goto next_word;
form_sbc_rd_rs:
    rd() = flags.nzvc(isa::subtract_with_borrow(rd(), rb(), flags.c ? 1 : 0));
    goto next_word;
form_ld_b_rd_rs:
    rd() = isa::extend<Width::Byte>(rb());
    goto next_word;
form_ld_ub_rd_rs:
    rd() = isa::extend<Width::UByte>(rb());
    goto next_word;
form_ld_h_rd_rs:
    rd() = isa::extend<Width::Half>(rb());
    goto next_word;
form_ld_uh_rd_rs:
    rd() = isa::extend<Width::UHalf>(rb());
    goto next_word;
form_ext_imm13:
    if (s.ext_count == 2) goto general;
    s.ext_imm[static_cast<std::size_t>(s.ext_count)] = word & 0x1FFFu;
    ++s.ext_count;
    next += 2;
    left -= fetch_cost;
    if (next == end || left <= 0) goto finish;
    word = load16(next);
    goto* k_prefixed_targets[static_cast<uint8_t>(forms[word])];
prefixed_jrgt_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::gt)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrge_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::ge)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrlt_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::lt)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrle_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::le)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrugt_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::ugt)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jruge_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::uge)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrult_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::ult)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrule_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::ule)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jreq_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::eq)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jrne_disp8:
    if (isa::delayed(word)) goto general;
    target = pc_of(next) + 2 * isa::take_branch_displacement(s, word);
    if (!flags.holds(isa::Condition::ne)) goto next_word;
    jump(target);
    goto jumped;
prefixed_jp_disp8:
    if (isa::delayed(word)) goto general;
    jump(pc_of(next) + 2 * isa::take_branch_displacement(s, word));
    goto jumped;
prefixed_call_disp8:
    if (!call(pc_of(next) + 2 * isa::branch_displacement(s, word))) goto general;
    s.ext_count = 0;
    goto jumped;
prefixed_ld_b_rd_rb:
    if (!load_direct<Width::Byte>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_ub_rd_rb:
    if (!load_direct<Width::UByte>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_h_rd_rb:
    if (!load_direct<Width::Half>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_uh_rd_rb:
    if (!load_direct<Width::UHalf>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_w_rd_rb:
    if (!load_direct<Width::Word>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_b_rb_rs:
    if (!store_direct<Width::Byte>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_h_rb_rs:
    if (!store_direct<Width::Half>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_w_rb_rs:
    if (!store_direct<Width::Word>(bus_, rb() + isa::ext26(s), rd(), left)) goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_b_rd_sp_imm6:
    if (!load_direct<Width::Byte>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_ub_rd_sp_imm6:
    if (!load_direct<Width::UByte>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_h_rd_sp_imm6:
    if (!load_direct<Width::Half>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_uh_rd_sp_imm6:
    if (!load_direct<Width::UHalf>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_w_rd_sp_imm6:
    if (!load_direct<Width::Word>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_b_sp_imm6_rs:
    if (!store_direct<Width::Byte>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_h_sp_imm6_rs:
    if (!store_direct<Width::Half>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_ld_w_sp_imm6_rs:
    if (!store_direct<Width::Word>(bus_, s.sp + isa::imm6_unsigned(s, isa::imm6(word)), rd(), left))
        goto general;
    s.ext_count = 0;
    goto next_word;
prefixed_add_rd_rs:
    rd() = flags.nzvc(isa::add_with_carry(rb(), isa::take_ext26(s), 0));
    goto next_word;
prefixed_sub_rd_rs:
    rd() = flags.nzvc(isa::subtract_with_borrow(rb(), isa::take_ext26(s), 0));
    goto next_word;
prefixed_cmp_rd_rs:
    flags.nzvc(isa::subtract_with_borrow(rb(), isa::take_ext26(s), 0));
    goto next_word;
prefixed_and_rd_rs:
    flags.nz = (rd() = rb() & isa::take_ext26(s));
    goto next_word;
prefixed_or_rd_rs:
    flags.nz = (rd() = rb() | isa::take_ext26(s));
    goto next_word;
prefixed_xor_rd_rs:
    flags.nz = (rd() = rb() ^ isa::take_ext26(s));
    goto next_word;
prefixed_add_rd_imm6:
    rd() = flags.nzvc(isa::add_with_carry(rd(), isa::take_imm6_unsigned(s, isa::imm6(word)), 0));
    goto next_word;
prefixed_sub_rd_imm6:
    rd() = flags.nzvc(isa::subtract_with_borrow(rd(), isa::take_imm6_unsigned(s, isa::imm6(word)), 0));
    goto next_word;
prefixed_cmp_rd_sign6:
    flags.nzvc(isa::subtract_with_borrow(rd(), isa::take_imm6_signed(s, isa::imm6(word)), 0));
    goto next_word;
prefixed_ld_w_rd_sign6:
    rd() = isa::take_imm6_signed(s, isa::imm6(word));
    goto next_word;
prefixed_and_rd_sign6:
    flags.nz = (rd() &= isa::take_imm6_signed(s, isa::imm6(word)));
    goto next_word;
prefixed_or_rd_sign6:
    flags.nz = (rd() |= isa::take_imm6_signed(s, isa::imm6(word)));
    goto next_word;
prefixed_xor_rd_sign6:
    flags.nz = (rd() ^= isa::take_imm6_signed(s, isa::imm6(word)));
    goto next_word;
prefixed_not_rd_sign6:
    flags.nz = (rd() = ~isa::take_imm6_signed(s, isa::imm6(word)));
    goto next_word;
prefixed_ext_imm13:
    goto form_ext_imm13;

general:
    // Devices read the master cycle count as it stood when the instruction began.
    cycle_counter = until - static_cast<uint64_t>(left);
    s.pc = pc_of(next) + 2;
    s.psr = flags.into_psr(s.psr);
    left -= fetch_cost;
    bus_.cycles += static_cast<uint32_t>(synced - left);
    cycles_before = bus_.cycles;
    execute(s.pc - 2, word);
    left -= static_cast<uint32_t>(bus_.cycles - cycles_before);
    while ((s.ext_count | int32_t{s.delay_pending}) != 0 && !s.halted && left > 0) {
        cycle_counter = until - static_cast<uint64_t>(left);
        left -= general_step();
    }
    cycle_counter = until - static_cast<uint64_t>(left);
    synced = left;
    // Everything is written back here, so a CPU that stops being plain simply returns.
    if (s.halted || (s.ext_count | int32_t{s.delay_pending} | int32_t{s.irq_pending}) != 0 ||
        !LiveFlags::fits(s.psr) || !bus_.fetch_window_holds(window)) {
        return;
    }
    flags = LiveFlags::from_psr(s.psr);
    jump(s.pc);
    goto fetch;

finish:
    s.pc = next == end ? pc_at_end : pc_of(next);
    s.psr = flags.into_psr(s.psr);
    bus_.cycles += static_cast<uint32_t>(synced - left);
    cycle_counter = until - static_cast<uint64_t>(left);
}

}  // namespace vantle

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantle {

class Cpu;
using InstructionHandler = void (*)(Cpu& cpu, uint16_t word);

inline constexpr std::size_t k_instruction_words = 65536;

// The handler of every instruction word; words outside the instruction map hold isa::undefined.
// Filled by a static initializer, before any Cpu runs.
extern const std::array<InstructionHandler, k_instruction_words> opcode_table;

// How the CPU's loop for plain code runs a word by itself, without the general step: these words touch
// nothing but registers and, through `Bus::direct`, RAM, and the EXT prefix is held for them. Every
// other word, and a word whose branch is delayed or whose access `Bus::direct` declines, takes the
// general path.
enum class FastForm : uint8_t {
    step,
    nop,
    jrgt_disp8,
    jrge_disp8,
    jrlt_disp8,
    jrle_disp8,
    jrugt_disp8,
    jruge_disp8,
    jrult_disp8,
    jrule_disp8,
    jreq_disp8,
    jrne_disp8,
    jp_disp8,
    call_disp8,
    call_rb,
    ret,
    jp_rb,
    ld_b_rd_rb,
    ld_ub_rd_rb,
    ld_h_rd_rb,
    ld_uh_rd_rb,
    ld_w_rd_rb,
    ld_b_rb_rs,
    ld_h_rb_rs,
    ld_w_rb_rs,
    ld_b_rd_rb_inc,
    ld_ub_rd_rb_inc,
    ld_h_rd_rb_inc,
    ld_uh_rd_rb_inc,
    ld_w_rd_rb_inc,
    ld_b_rb_inc_rs,
    ld_h_rb_inc_rs,
    ld_w_rb_inc_rs,
    add_rd_rs,
    sub_rd_rs,
    cmp_rd_rs,
    ld_w_rd_rs,
    and_rd_rs,
    or_rd_rs,
    xor_rd_rs,
    not_rd_rs,
    ld_b_rd_sp_imm6,
    ld_ub_rd_sp_imm6,
    ld_h_rd_sp_imm6,
    ld_uh_rd_sp_imm6,
    ld_w_rd_sp_imm6,
    ld_b_sp_imm6_rs,
    ld_h_sp_imm6_rs,
    ld_w_sp_imm6_rs,
    add_rd_imm6,
    sub_rd_imm6,
    cmp_rd_sign6,
    ld_w_rd_sign6,
    and_rd_sign6,
    or_rd_sign6,
    xor_rd_sign6,
    not_rd_sign6,
    add_sp_imm10,
    sub_sp_imm10,
    srl_rd_imm4,
    sll_rd_imm4,
    sra_rd_imm4,
    sla_rd_imm4,
    rr_rd_imm4,
    rl_rd_imm4,
    srl_rd_rs,
    sll_rd_rs,
    sra_rd_rs,
    sla_rd_rs,
    rr_rd_rs,
    rl_rd_rs,
    adc_rd_rs,
    sbc_rd_rs,
    ld_b_rd_rs,
    ld_ub_rd_rs,
    ld_h_rd_rs,
    ld_uh_rd_rs,
    ext_imm13,
};

inline constexpr std::size_t k_fast_forms = static_cast<std::size_t>(FastForm::ext_imm13) + 1;

extern const std::array<FastForm, k_instruction_words> fast_form_table;

// What the chip guarantees for a word placed in a delay slot.
enum class SlotUse : uint8_t { Allowed, Soft, Hard };

SlotUse delay_slot_use(uint16_t word);
bool writes_sp(uint16_t word);  // add/sub %sp, and ld.w %sp, %rs
bool takes_ext(uint16_t word);

}  // namespace vantle

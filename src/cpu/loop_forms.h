#pragma once

namespace vantle {

// The values of the list's second column.
inline constexpr bool k_loop_plain = false;
inline constexpr bool k_loop_prefixed = true;

}  // namespace vantle

// The instruction forms the CPU's loop for plain code runs by itself, one row each: the form's name,
// which is both its handler's and its definition's in `forms`, whether it takes an EXT prefix
// (`prefixed`) or not (`plain`), and whether it jumps by a distance from the word (`relative`) or not
// (`none`): the loop runs an unprefixed relative jump that goes back by a shorter path. The loop's form
// enumeration, its jump tables and the step's handlers of these forms are all generated from this list, so
// they hold the same forms in the same order. `ext` itself comes after them: it is how the loop reaches a
// prefixed form.
#define VANTLE_LOOP_FORMS(X)            \
    X(nop, plain, none)                 \
    X(jrgt_disp8, prefixed, relative)   \
    X(jrge_disp8, prefixed, relative)   \
    X(jrlt_disp8, prefixed, relative)   \
    X(jrle_disp8, prefixed, relative)   \
    X(jrugt_disp8, prefixed, relative)  \
    X(jruge_disp8, prefixed, relative)  \
    X(jrult_disp8, prefixed, relative)  \
    X(jrule_disp8, prefixed, relative)  \
    X(jreq_disp8, prefixed, relative)   \
    X(jrne_disp8, prefixed, relative)   \
    X(jp_disp8, prefixed, relative)     \
    X(call_disp8, prefixed, relative)   \
    X(call_rb, plain, none)             \
    X(ret, plain, none)                 \
    X(jp_rb, plain, none)               \
    X(ld_b_rd_rb, prefixed, none)       \
    X(ld_ub_rd_rb, prefixed, none)      \
    X(ld_h_rd_rb, prefixed, none)       \
    X(ld_uh_rd_rb, prefixed, none)      \
    X(ld_w_rd_rb, prefixed, none)       \
    X(ld_b_rb_rs, prefixed, none)       \
    X(ld_h_rb_rs, prefixed, none)       \
    X(ld_w_rb_rs, prefixed, none)       \
    X(ld_b_rd_rb_inc, plain, none)      \
    X(ld_ub_rd_rb_inc, plain, none)     \
    X(ld_h_rd_rb_inc, plain, none)      \
    X(ld_uh_rd_rb_inc, plain, none)     \
    X(ld_w_rd_rb_inc, plain, none)      \
    X(ld_b_rb_inc_rs, plain, none)      \
    X(ld_h_rb_inc_rs, plain, none)      \
    X(ld_w_rb_inc_rs, plain, none)      \
    X(add_rd_rs, prefixed, none)        \
    X(sub_rd_rs, prefixed, none)        \
    X(cmp_rd_rs, prefixed, none)        \
    X(ld_w_rd_rs, plain, none)          \
    X(and_rd_rs, prefixed, none)        \
    X(or_rd_rs, prefixed, none)         \
    X(xor_rd_rs, prefixed, none)        \
    X(not_rd_rs, plain, none)           \
    X(ld_b_rd_sp_imm6, prefixed, none)  \
    X(ld_ub_rd_sp_imm6, prefixed, none) \
    X(ld_h_rd_sp_imm6, prefixed, none)  \
    X(ld_uh_rd_sp_imm6, prefixed, none) \
    X(ld_w_rd_sp_imm6, prefixed, none)  \
    X(ld_b_sp_imm6_rs, prefixed, none)  \
    X(ld_h_sp_imm6_rs, prefixed, none)  \
    X(ld_w_sp_imm6_rs, prefixed, none)  \
    X(add_rd_imm6, prefixed, none)      \
    X(sub_rd_imm6, prefixed, none)      \
    X(cmp_rd_sign6, prefixed, none)     \
    X(ld_w_rd_sign6, prefixed, none)    \
    X(and_rd_sign6, prefixed, none)     \
    X(or_rd_sign6, prefixed, none)      \
    X(xor_rd_sign6, prefixed, none)     \
    X(not_rd_sign6, prefixed, none)     \
    X(add_sp_imm10, plain, none)        \
    X(sub_sp_imm10, plain, none)        \
    X(srl_rd_imm4, plain, none)         \
    X(sll_rd_imm4, plain, none)         \
    X(sra_rd_imm4, plain, none)         \
    X(sla_rd_imm4, plain, none)         \
    X(rr_rd_imm4, plain, none)          \
    X(rl_rd_imm4, plain, none)          \
    X(srl_rd_rs, plain, none)           \
    X(sll_rd_rs, plain, none)           \
    X(sra_rd_rs, plain, none)           \
    X(sla_rd_rs, plain, none)           \
    X(rr_rd_rs, plain, none)            \
    X(rl_rd_rs, plain, none)            \
    X(adc_rd_rs, plain, none)           \
    X(sbc_rd_rs, plain, none)           \
    X(ld_b_rd_rs, plain, none)          \
    X(ld_ub_rd_rs, plain, none)         \
    X(ld_h_rd_rs, plain, none)          \
    X(ld_uh_rd_rs, plain, none)

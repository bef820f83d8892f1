#pragma once

namespace vantle {

// The values of the list's second column.
inline constexpr bool k_loop_plain = false;
inline constexpr bool k_loop_prefixed = true;

}  // namespace vantle

// The instruction forms the CPU's loop for plain code runs by itself, one row each: the form's name,
// which is both its handler's and its definition's in `forms`, and whether it takes an EXT prefix
// (`prefixed`) or not (`plain`). The loop's form enumeration, its jump tables and the step's handlers
// of these forms are all generated from this list, so they hold the same forms in the same order. `ext`
// itself comes after them: it is how the loop reaches a prefixed form.
#define VANTLE_LOOP_FORMS(X)      \
    X(nop, plain)                 \
    X(jrgt_disp8, prefixed)       \
    X(jrge_disp8, prefixed)       \
    X(jrlt_disp8, prefixed)       \
    X(jrle_disp8, prefixed)       \
    X(jrugt_disp8, prefixed)      \
    X(jruge_disp8, prefixed)      \
    X(jrult_disp8, prefixed)      \
    X(jrule_disp8, prefixed)      \
    X(jreq_disp8, prefixed)       \
    X(jrne_disp8, prefixed)       \
    X(jp_disp8, prefixed)         \
    X(call_disp8, prefixed)       \
    X(call_rb, plain)             \
    X(ret, plain)                 \
    X(jp_rb, plain)               \
    X(ld_b_rd_rb, prefixed)       \
    X(ld_ub_rd_rb, prefixed)      \
    X(ld_h_rd_rb, prefixed)       \
    X(ld_uh_rd_rb, prefixed)      \
    X(ld_w_rd_rb, prefixed)       \
    X(ld_b_rb_rs, prefixed)       \
    X(ld_h_rb_rs, prefixed)       \
    X(ld_w_rb_rs, prefixed)       \
    X(ld_b_rd_rb_inc, plain)      \
    X(ld_ub_rd_rb_inc, plain)     \
    X(ld_h_rd_rb_inc, plain)      \
    X(ld_uh_rd_rb_inc, plain)     \
    X(ld_w_rd_rb_inc, plain)      \
    X(ld_b_rb_inc_rs, plain)      \
    X(ld_h_rb_inc_rs, plain)      \
    X(ld_w_rb_inc_rs, plain)      \
    X(add_rd_rs, prefixed)        \
    X(sub_rd_rs, prefixed)        \
    X(cmp_rd_rs, prefixed)        \
    X(ld_w_rd_rs, plain)          \
    X(and_rd_rs, prefixed)        \
    X(or_rd_rs, prefixed)         \
    X(xor_rd_rs, prefixed)        \
    X(not_rd_rs, plain)           \
    X(ld_b_rd_sp_imm6, prefixed)  \
    X(ld_ub_rd_sp_imm6, prefixed) \
    X(ld_h_rd_sp_imm6, prefixed)  \
    X(ld_uh_rd_sp_imm6, prefixed) \
    X(ld_w_rd_sp_imm6, prefixed)  \
    X(ld_b_sp_imm6_rs, prefixed)  \
    X(ld_h_sp_imm6_rs, prefixed)  \
    X(ld_w_sp_imm6_rs, prefixed)  \
    X(add_rd_imm6, prefixed)      \
    X(sub_rd_imm6, prefixed)      \
    X(cmp_rd_sign6, prefixed)     \
    X(ld_w_rd_sign6, prefixed)    \
    X(and_rd_sign6, prefixed)     \
    X(or_rd_sign6, prefixed)      \
    X(xor_rd_sign6, prefixed)     \
    X(not_rd_sign6, prefixed)     \
    X(add_sp_imm10, plain)        \
    X(sub_sp_imm10, plain)        \
    X(srl_rd_imm4, plain)         \
    X(sll_rd_imm4, plain)         \
    X(sra_rd_imm4, plain)         \
    X(sla_rd_imm4, plain)         \
    X(rr_rd_imm4, plain)          \
    X(rl_rd_imm4, plain)          \
    X(srl_rd_rs, plain)           \
    X(sll_rd_rs, plain)           \
    X(sra_rd_rs, plain)           \
    X(sla_rd_rs, plain)           \
    X(rr_rd_rs, plain)            \
    X(rl_rd_rs, plain)            \
    X(adc_rd_rs, plain)           \
    X(sbc_rd_rs, plain)           \
    X(ld_b_rd_rs, plain)          \
    X(ld_ub_rd_rs, plain)         \
    X(ld_h_rd_rs, plain)          \
    X(ld_uh_rd_rs, plain)

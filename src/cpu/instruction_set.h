#pragma once

// The instruction set, one row per form, as the chip's data sheet lays it out. Every consumer reads its
// columns from here: the CPU's handler table and its slot and EXT classes, the loop for plain code, the
// disassembler, the assembler and the workbench. `opcode_table.h` checks the rows when it is compiled:
// no word matched by two rows, none by no row, and every field of an encoding named once by its syntax.
//
// encoding  the word's 16 bits, high first: 0 and 1 are fixed; `?` is a bit the form ignores; a letter
//           is an operand field: d, s, b the registers %rd, %rs, %rb (or, behind %s, the special
//           registers %sd, %ss), i an immediate, and D the delay bit of a branch, set for its ".d" form.
//           Spaces only group the digits.
// syntax    the mnemonic and the operands as the disassembler shows them and the assembler reads them:
//           %rd, %rs, %rb a general register; %sd, %ss a special register (%psr, %sp, %alr, %ahr);
//           immN an N-bit unsigned immediate and signN a signed one, times k where `*k` follows; a
//           relative jump's sign8 shows as the address it reaches, the word's own plus twice sign8.
//           A word shows its own bits alone, without the EXT operands before it, and imm6 shows as signN
//           would: a class 2 displacement or the imm6 of add and sub reads back either way.
// handler   the form's definition in `isa::forms` (path loop, loop_relative, prefix) or its handler in
//           `isa` (path step); `undefined` where the chip has no instruction, the text being only what
//           the disassembler shows.
// slot      what the chip guarantees in a delay slot: Allowed, Soft (not guaranteed) or Hard (forbidden).
// ext       whether an EXT prefix widens it (ext) or is reported before it (no_ext).
// flow      what a debugger must know: call, ret (ret and retd), reti, software_exception (brk, int)
//           or none.
// path      how the CPU's loop for plain code runs it: loop (inline), loop_relative (inline, a jump by a
//           distance from the word, with a shorter path for a jump back), prefix (EXT itself) or step
//           (through the general step). A word whose D bit is set always takes the general step, which
//           holds its slot.
//
// Words that write SP, for the delay-slot checks, are those whose first operand is %sp or a %sd that names
// it.

// clang-format off
#define VANTLE_INSTRUCTION_SET(X)                                                                             \
    /* encoding                syntax                      handler           slot     ext     flow  path */  \
    /* Class 0: system, stack, calls, returns and jumps. */                                                   \
    X("0000 000? 00?? ????", "nop",                     nop,              Allowed, no_ext, none, loop)          \
    X("0000 000? 01?? ????", "slp",                     slp,              Soft,    no_ext, none, step)          \
    X("0000 000? 10?? ????", "halt",                    halt,             Soft,    no_ext, none, step)          \
    X("0000 000? 11?? ????", "?0a_0_3",                 undefined,        Hard,    no_ext, none, step)          \
    X("0000 001? 00?? ssss", "pushn %rs",               pushn_rs,         Hard,    no_ext, none, step)          \
    X("0000 001? 01?? dddd", "popn %rd",                popn_rd,          Hard,    no_ext, none, step)          \
    X("0000 001? 10?? ????", "?0a_1",                   undefined,        Hard,    no_ext, none, step)          \
    X("0000 001D 11?? bbbb", "jpr %rb",                 undefined,        Hard,    no_ext, none, step)          \
    X("0000 010? 00?? ????", "brk",                     brk,              Hard,    no_ext, software_exception, step) \
    X("0000 010? 01?? ????", "retd",                    retd,             Hard,    no_ext, ret,  step)          \
    X("0000 010? 10?? ??ii", "int imm2",                int_imm2,         Hard,    no_ext, software_exception, step) \
    X("0000 010? 11?? ????", "reti",                    reti,             Hard,    no_ext, reti, step)          \
    X("0000 011D 00?? bbbb", "call %rb",                call_rb,          Hard,    no_ext, call, loop)          \
    X("0000 011D 01?? ????", "ret",                     ret,              Hard,    no_ext, ret,  loop)          \
    X("0000 011D 10?? bbbb", "jp %rb",                  jp_rb,            Hard,    no_ext, none, loop)          \
    X("0000 011? 11?? ????", "?0a_3_3",                 undefined,        Hard,    no_ext, none, step)          \
    X("0000 100D iiii iiii", "jrgt sign8",              jrgt_disp8,       Hard,    ext,    none, loop_relative) \
    X("0000 101D iiii iiii", "jrge sign8",              jrge_disp8,       Hard,    ext,    none, loop_relative) \
    X("0000 110D iiii iiii", "jrlt sign8",              jrlt_disp8,       Hard,    ext,    none, loop_relative) \
    X("0000 111D iiii iiii", "jrle sign8",              jrle_disp8,       Hard,    ext,    none, loop_relative) \
    X("0001 000D iiii iiii", "jrugt sign8",             jrugt_disp8,      Hard,    ext,    none, loop_relative) \
    X("0001 001D iiii iiii", "jruge sign8",             jruge_disp8,      Hard,    ext,    none, loop_relative) \
    X("0001 010D iiii iiii", "jrult sign8",             jrult_disp8,      Hard,    ext,    none, loop_relative) \
    X("0001 011D iiii iiii", "jrule sign8",             jrule_disp8,      Hard,    ext,    none, loop_relative) \
    X("0001 100D iiii iiii", "jreq sign8",              jreq_disp8,       Hard,    ext,    none, loop_relative) \
    X("0001 101D iiii iiii", "jrne sign8",              jrne_disp8,       Hard,    ext,    none, loop_relative) \
    X("0001 110D iiii iiii", "call sign8",              call_disp8,       Hard,    ext,    call, loop_relative) \
    X("0001 111D iiii iiii", "jp sign8",                jp_disp8,         Hard,    ext,    none, loop_relative) \
    /* Class 1: through [%rb], through [%rb]+, register arithmetic and logic. */                              \
    X("0010 0000 bbbb dddd", "ld.b %rd, [%rb]",         ld_b_rd_rb,       Hard,    ext,    none, loop)          \
    X("0010 0100 bbbb dddd", "ld.ub %rd, [%rb]",        ld_ub_rd_rb,      Hard,    ext,    none, loop)          \
    X("0010 1000 bbbb dddd", "ld.h %rd, [%rb]",         ld_h_rd_rb,       Hard,    ext,    none, loop)          \
    X("0010 1100 bbbb dddd", "ld.uh %rd, [%rb]",        ld_uh_rd_rb,      Hard,    ext,    none, loop)          \
    X("0011 0000 bbbb dddd", "ld.w %rd, [%rb]",         ld_w_rd_rb,       Hard,    ext,    none, loop)          \
    X("0011 0100 bbbb ssss", "ld.b [%rb], %rs",         ld_b_rb_rs,       Hard,    ext,    none, loop)          \
    X("0011 1000 bbbb ssss", "ld.h [%rb], %rs",         ld_h_rb_rs,       Hard,    ext,    none, loop)          \
    X("0011 1100 bbbb ssss", "ld.w [%rb], %rs",         ld_w_rb_rs,       Hard,    ext,    none, loop)          \
    X("0010 0001 bbbb dddd", "ld.b %rd, [%rb]+",        ld_b_rd_rb_inc,   Hard,    no_ext, none, loop)          \
    X("0010 0101 bbbb dddd", "ld.ub %rd, [%rb]+",       ld_ub_rd_rb_inc,  Hard,    no_ext, none, loop)          \
    X("0010 1001 bbbb dddd", "ld.h %rd, [%rb]+",        ld_h_rd_rb_inc,   Hard,    no_ext, none, loop)          \
    X("0010 1101 bbbb dddd", "ld.uh %rd, [%rb]+",       ld_uh_rd_rb_inc,  Hard,    no_ext, none, loop)          \
    X("0011 0001 bbbb dddd", "ld.w %rd, [%rb]+",        ld_w_rd_rb_inc,   Hard,    no_ext, none, loop)          \
    X("0011 0101 bbbb ssss", "ld.b [%rb]+, %rs",        ld_b_rb_inc_rs,   Hard,    no_ext, none, loop)          \
    X("0011 1001 bbbb ssss", "ld.h [%rb]+, %rs",        ld_h_rb_inc_rs,   Hard,    no_ext, none, loop)          \
    X("0011 1101 bbbb ssss", "ld.w [%rb]+, %rs",        ld_w_rb_inc_rs,   Hard,    no_ext, none, loop)          \
    X("0010 0010 ssss dddd", "add %rd, %rs",            add_rd_rs,        Allowed, ext,    none, loop)          \
    X("0010 0110 ssss dddd", "sub %rd, %rs",            sub_rd_rs,        Allowed, ext,    none, loop)          \
    X("0010 1010 ssss dddd", "cmp %rd, %rs",            cmp_rd_rs,        Allowed, ext,    none, loop)          \
    X("0010 1110 ssss dddd", "ld.w %rd, %rs",           ld_w_rd_rs,       Allowed, no_ext, none, loop)          \
    X("0011 0010 ssss dddd", "and %rd, %rs",            and_rd_rs,        Allowed, ext,    none, loop)          \
    X("0011 0110 ssss dddd", "or %rd, %rs",             or_rd_rs,         Allowed, ext,    none, loop)          \
    X("0011 1010 ssss dddd", "xor %rd, %rs",            xor_rd_rs,        Allowed, ext,    none, loop)          \
    X("0011 1110 ssss dddd", "not %rd, %rs",            not_rd_rs,        Allowed, no_ext, none, loop)          \
    /* op2 3 has no instruction; the disassembler shows it as op2 0. */                                       \
    X("0010 0011 bbbb dddd", "ld.b %rd, [%rb]",         undefined,        Hard,    no_ext, none, step)          \
    X("0010 0111 bbbb dddd", "ld.ub %rd, [%rb]",        undefined,        Hard,    no_ext, none, step)          \
    X("0010 1011 bbbb dddd", "ld.h %rd, [%rb]",         undefined,        Hard,    no_ext, none, step)          \
    X("0010 1111 bbbb dddd", "ld.uh %rd, [%rb]",        undefined,        Hard,    no_ext, none, step)          \
    X("0011 0011 bbbb dddd", "ld.w %rd, [%rb]",         undefined,        Hard,    no_ext, none, step)          \
    X("0011 0111 bbbb ssss", "ld.b [%rb], %rs",         undefined,        Hard,    no_ext, none, step)          \
    X("0011 1011 bbbb ssss", "ld.h [%rb], %rs",         undefined,        Hard,    no_ext, none, step)          \
    X("0011 1111 bbbb ssss", "ld.w [%rb], %rs",         undefined,        Hard,    no_ext, none, step)          \
    /* Class 2: relative to SP. */                                                                            \
    X("0100 00ii iiii dddd", "ld.b %rd, [%sp+imm6]",    ld_b_rd_sp_imm6,  Hard,    ext,    none, loop)          \
    X("0100 01ii iiii dddd", "ld.ub %rd, [%sp+imm6]",   ld_ub_rd_sp_imm6, Hard,    ext,    none, loop)          \
    X("0100 10ii iiii dddd", "ld.h %rd, [%sp+imm6*2]",  ld_h_rd_sp_imm6,  Hard,    ext,    none, loop)          \
    X("0100 11ii iiii dddd", "ld.uh %rd, [%sp+imm6*2]", ld_uh_rd_sp_imm6, Hard,    ext,    none, loop)          \
    X("0101 00ii iiii dddd", "ld.w %rd, [%sp+imm6*4]",  ld_w_rd_sp_imm6,  Hard,    ext,    none, loop)          \
    X("0101 01ii iiii ssss", "st.b [%sp+imm6], %rs",    ld_b_sp_imm6_rs,  Hard,    ext,    none, loop)          \
    X("0101 10ii iiii ssss", "st.h [%sp+imm6*2], %rs",  ld_h_sp_imm6_rs,  Hard,    ext,    none, loop)          \
    X("0101 11ii iiii ssss", "st.w [%sp+imm6*4], %rs",  ld_w_sp_imm6_rs,  Hard,    ext,    none, loop)          \
    /* Class 3: register and immediate. */                                                                    \
    X("0110 00ii iiii dddd", "add %rd, imm6",           add_rd_imm6,      Allowed, ext,    none, loop)          \
    X("0110 01ii iiii dddd", "sub %rd, imm6",           sub_rd_imm6,      Allowed, ext,    none, loop)          \
    X("0110 10ii iiii dddd", "cmp %rd, sign6",          cmp_rd_sign6,     Allowed, ext,    none, loop)          \
    X("0110 11ii iiii dddd", "ld.w %rd, sign6",         ld_w_rd_sign6,    Allowed, ext,    none, loop)          \
    X("0111 00ii iiii dddd", "and %rd, sign6",          and_rd_sign6,     Allowed, ext,    none, loop)          \
    X("0111 01ii iiii dddd", "or %rd, sign6",           or_rd_sign6,      Allowed, ext,    none, loop)          \
    X("0111 10ii iiii dddd", "xor %rd, sign6",          xor_rd_sign6,     Allowed, ext,    none, loop)          \
    X("0111 11ii iiii dddd", "not %rd, sign6",          not_rd_sign6,     Allowed, ext,    none, loop)          \
    /* Class 4: stack pointer, shifts and rotations, scan, swap, mirror, step division. */                   \
    X("1000 00ii iiii iiii", "add %sp, imm10*4",        add_sp_imm10,     Allowed, no_ext, none, loop)          \
    X("1000 01ii iiii iiii", "sub %sp, imm10*4",        sub_sp_imm10,     Allowed, no_ext, none, loop)          \
    X("1000 1000 iiii dddd", "srl %rd, imm4",           srl_rd_imm4,      Allowed, no_ext, none, loop)          \
    X("1000 1100 iiii dddd", "sll %rd, imm4",           sll_rd_imm4,      Allowed, no_ext, none, loop)          \
    X("1001 0000 iiii dddd", "sra %rd, imm4",           sra_rd_imm4,      Allowed, no_ext, none, loop)          \
    X("1001 0100 iiii dddd", "sla %rd, imm4",           sla_rd_imm4,      Allowed, no_ext, none, loop)          \
    X("1001 1000 iiii dddd", "rr %rd, imm4",            rr_rd_imm4,       Allowed, no_ext, none, loop)          \
    X("1001 1100 iiii dddd", "rl %rd, imm4",            rl_rd_imm4,       Allowed, no_ext, none, loop)          \
    X("1000 1001 ssss dddd", "srl %rd, %rs",            srl_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1000 1101 ssss dddd", "sll %rd, %rs",            sll_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1001 0001 ssss dddd", "sra %rd, %rs",            sra_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1001 0101 ssss dddd", "sla %rd, %rs",            sla_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1001 1001 ssss dddd", "rr %rd, %rs",             rr_rd_rs,         Allowed, no_ext, none, loop)          \
    X("1001 1101 ssss dddd", "rl %rd, %rs",             rl_rd_rs,         Allowed, no_ext, none, loop)          \
    X("1000 1010 ssss dddd", "scan0 %rd, %rs",          scan0_rd_rs,      Allowed, no_ext, none, step)          \
    X("1000 1110 ssss dddd", "scan1 %rd, %rs",          scan1_rd_rs,      Allowed, no_ext, none, step)          \
    X("1001 0010 ssss dddd", "swap %rd, %rs",           swap_rd_rs,       Allowed, no_ext, none, step)          \
    X("1001 0110 ssss dddd", "mirror %rd, %rs",         mirror_rd_rs,     Allowed, no_ext, none, step)          \
    X("1001 1010 ssss dddd", "? %rd, %rs",              undefined,        Allowed, no_ext, none, step)          \
    X("1001 1110 ssss dddd", "? %rd, %rs",              undefined,        Allowed, no_ext, none, step)          \
    X("1000 1011 ssss ????", "div0s %rs",               div0s_rs,         Soft,    no_ext, none, step)          \
    X("1000 1111 ssss ????", "div0u %rs",               div0u_rs,         Soft,    no_ext, none, step)          \
    X("1001 0011 ssss ????", "div1 %rs",                div1_rs,          Soft,    no_ext, none, step)          \
    X("1001 0111 ssss ????", "div2s %rs",               div2s_rs,         Soft,    no_ext, none, step)          \
    X("1001 1011 ssss ????", "div3s %rs",               div3s,            Soft,    no_ext, none, step)          \
    X("1001 1111 ssss ????", "? %rs",                   undefined,        Soft,    no_ext, none, step)          \
    /* Class 5: special registers, memory bits, carry arithmetic, register extension, multiplication. */     \
    X("1010 0000 ssss ??dd", "ld.w %sd, %rs",           ld_w_sd_rs,       Allowed, no_ext, none, step)          \
    X("1010 0100 ??ss dddd", "ld.w %rd, %ss",           ld_w_rd_ss,       Allowed, no_ext, none, step)          \
    X("1010 1000 bbbb ?iii", "btst [%rb], imm3",        btst_rb_imm3,     Hard,    ext,    none, step)          \
    X("1010 1100 bbbb ?iii", "bclr [%rb], imm3",        bclr_rb_imm3,     Hard,    ext,    none, step)          \
    X("1011 0000 bbbb ?iii", "bset [%rb], imm3",        bset_rb_imm3,     Hard,    ext,    none, step)          \
    X("1011 0100 bbbb ?iii", "bnot [%rb], imm3",        bnot_rb_imm3,     Hard,    ext,    none, step)          \
    X("1011 1000 ssss dddd", "adc %rd, %rs",            adc_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1011 1100 ssss dddd", "sbc %rd, %rs",            sbc_rd_rs,        Allowed, no_ext, none, loop)          \
    X("1010 0001 ssss dddd", "ld.b %rd, %rs",           ld_b_rd_rs,       Soft,    no_ext, none, loop)          \
    X("1010 0101 ssss dddd", "ld.ub %rd, %rs",          ld_ub_rd_rs,      Soft,    no_ext, none, loop)          \
    X("1010 1001 ssss dddd", "ld.h %rd, %rs",           ld_h_rd_rs,       Soft,    no_ext, none, loop)          \
    X("1010 1101 ssss dddd", "ld.uh %rd, %rs",          ld_uh_rd_rs,      Soft,    no_ext, none, loop)          \
    X("1011 0001 ???? ????", "?5_41",                   undefined,        Soft,    no_ext, none, step)          \
    X("1011 0101 ???? ????", "?5_51",                   undefined,        Soft,    no_ext, none, step)          \
    X("1011 1001 ???? ????", "?5_61",                   undefined,        Soft,    no_ext, none, step)          \
    X("1011 1101 ???? ????", "?5_71",                   undefined,        Soft,    no_ext, none, step)          \
    X("1010 0010 ssss dddd", "mlt.h %rd, %rs",          mlt_h_rd_rs,      Allowed, no_ext, none, step)          \
    X("1010 0110 ssss dddd", "mltu.h %rd, %rs",         mltu_h_rd_rs,     Allowed, no_ext, none, step)          \
    X("1010 1010 ssss dddd", "mlt.w %rd, %rs",          mlt_w_rd_rs,      Hard,    no_ext, none, step)          \
    X("1010 1110 ssss dddd", "mltu.w %rd, %rs",         mltu_w_rd_rs,     Hard,    no_ext, none, step)          \
    X("1011 0010 ssss ????", "mac %rs",                 mac_rs,           Hard,    no_ext, none, step)          \
    X("1011 0110 ???? ????", "?5_52",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 1010 ???? ????", "?5_62",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 1110 ???? ????", "?5_72",                   undefined,        Hard,    no_ext, none, step)          \
    X("1010 0011 ???? ????", "?5_03",                   undefined,        Hard,    no_ext, none, step)          \
    X("1010 0111 ???? ????", "?5_13",                   undefined,        Hard,    no_ext, none, step)          \
    X("1010 1011 ???? ????", "?5_23",                   undefined,        Hard,    no_ext, none, step)          \
    X("1010 1111 ???? ????", "?5_33",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 0011 ???? ????", "?5_43",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 0111 ???? ????", "?5_53",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 1011 ???? ????", "?5_63",                   undefined,        Hard,    no_ext, none, step)          \
    X("1011 1111 ???? ????", "?5_73",                   undefined,        Hard,    no_ext, none, step)          \
    /* Class 6: the EXT prefix. Class 7: nothing. */                                                          \
    X("110i iiii iiii iiii", "ext imm13",               ext_imm13,        Hard,    ext,    none, prefix)        \
    X("111? ???? ???? ????", "?cls7",                   undefined,        Hard,    no_ext, none, step)
// clang-format on

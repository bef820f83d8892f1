/*
 * Checks the opcode table and the functions that classify instructions against a second decoding,
 * written out here from the bit fields. Each expected function splits a word into a class in bits
 * 15 to 13 and the fields below it, then picks the answer by switch or small table. The tests put
 * every instruction word through both sides, so undefined encodings are compared as well as
 * defined ones. The functions share no state, and the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"
#include "cpu/opcode_table.h"

namespace vantle {
namespace {

using namespace isa;

// The instruction map decoded field by field, independently of the encoding rows.
InstructionHandler expected_handler(uint16_t word) {
    const uint32_t cls = word >> 13;
    const uint32_t op1 = (word >> 10) & 7;
    const uint32_t op2 = (word >> 8) & 3;
    switch (cls) {
        case 0: {
            // Class 0 is cut differently from the others: op1 has four bits, 12 to 9, and op2 sits
            // in bits 7 and 6. The word 0x0040 thus has op1 0 and op2 1 and is slp.
            const uint32_t op1_0 = (word >> 9) & 15;
            const uint32_t op2_0 = (word >> 6) & 3;
            if (op1_0 >= 4) {
                // Values from 4 up carry an 8-bit displacement, so op2 does not count here. The
                // table begins at 4: 0x1C00 has op1 14 and takes entry 10, call_disp8.
                constexpr std::array<InstructionHandler, 12> jumps = {
                    jrgt_disp8,  jrge_disp8,  jrlt_disp8, jrle_disp8, jrugt_disp8, jruge_disp8,
                    jrult_disp8, jrule_disp8, jreq_disp8, jrne_disp8, call_disp8,  jp_disp8};
                return jumps[op1_0 - 4];
            }
            constexpr std::array<std::array<InstructionHandler, 4>, 4> low = {{
                {nop, slp, halt, undefined},
                {pushn_rs, popn_rd, undefined, undefined},
                {brk, retd, int_imm2, reti},
                {call_rb, ret, jp_rb, undefined},
            }};
            return low[op1_0][op2_0];
        }
        case 1: {
            constexpr std::array<InstructionHandler, 8> plain = {ld_b_rd_rb,  ld_ub_rd_rb, ld_h_rd_rb,
                                                                 ld_uh_rd_rb, ld_w_rd_rb,  ld_b_rb_rs,
                                                                 ld_h_rb_rs,  ld_w_rb_rs};
            constexpr std::array<InstructionHandler, 8> inc = {
                ld_b_rd_rb_inc, ld_ub_rd_rb_inc, ld_h_rd_rb_inc, ld_uh_rd_rb_inc,
                ld_w_rd_rb_inc, ld_b_rb_inc_rs,  ld_h_rb_inc_rs, ld_w_rb_inc_rs};
            constexpr std::array<InstructionHandler, 8> alu = {add_rd_rs, sub_rd_rs, cmp_rd_rs, ld_w_rd_rs,
                                                               and_rd_rs, or_rd_rs,  xor_rd_rs, not_rd_rs};
            if (op2 == 0) return plain[op1];
            if (op2 == 1) return inc[op1];
            if (op2 == 2) return alu[op1];
            return undefined;
        }
        case 2: {
            // The 6-bit immediate takes up the bits op2 has elsewhere, so op1 alone decides, as it
            // does in class 3.
            constexpr std::array<InstructionHandler, 8> sp = {
                ld_b_rd_sp_imm6, ld_ub_rd_sp_imm6, ld_h_rd_sp_imm6, ld_uh_rd_sp_imm6,
                ld_w_rd_sp_imm6, ld_b_sp_imm6_rs,  ld_h_sp_imm6_rs, ld_w_sp_imm6_rs};
            return sp[op1];
        }
        case 3: {
            constexpr std::array<InstructionHandler, 8> imm = {add_rd_imm6,   sub_rd_imm6,  cmp_rd_sign6,
                                                               ld_w_rd_sign6, and_rd_sign6, or_rd_sign6,
                                                               xor_rd_sign6,  not_rd_sign6};
            return imm[op1];
        }
        case 4: {
            // These two use all ten remaining bits as their immediate and must be settled before
            // op2 is looked at. For the others the table starts at op1 2: 0x8800 has op1 2 and op2
            // 0 and is srl_rd_imm4.
            if (op1 == 0) return add_sp_imm10;
            if (op1 == 1) return sub_sp_imm10;
            constexpr std::array<std::array<InstructionHandler, 6>, 4> by_op2 = {{
                {srl_rd_imm4, sll_rd_imm4, sra_rd_imm4, sla_rd_imm4, rr_rd_imm4, rl_rd_imm4},
                {srl_rd_rs, sll_rd_rs, sra_rd_rs, sla_rd_rs, rr_rd_rs, rl_rd_rs},
                {scan0_rd_rs, scan1_rd_rs, swap_rd_rs, mirror_rd_rs, undefined, undefined},
                {div0s_rs, div0u_rs, div1_rs, div2s_rs, div3s, undefined},
            }};
            return by_op2[op2][op1 - 2];
        }
        case 5: {
            // Rows go by op2 and columns by op1; op2 3 has no instruction at all.
            constexpr std::array<std::array<InstructionHandler, 8>, 4> by_op2 = {{
                {ld_w_sd_rs, ld_w_rd_ss, btst_rb_imm3, bclr_rb_imm3, bset_rb_imm3, bnot_rb_imm3, adc_rd_rs,
                 sbc_rd_rs},
                {ld_b_rd_rs, ld_ub_rd_rs, ld_h_rd_rs, ld_uh_rd_rs, undefined, undefined, undefined,
                 undefined},
                {mlt_h_rd_rs, mltu_h_rd_rs, mlt_w_rd_rs, mltu_w_rd_rs, mac_rs, undefined, undefined,
                 undefined},
                {undefined, undefined, undefined, undefined, undefined, undefined, undefined, undefined},
            }};
            return by_op2[op2][op1];
        }
        // All 13 bits below the class are the immediate. Class 7 falls to the default and is
        // undefined.
        case 6: return ext_imm13;
        default: return undefined;
    }
}

TEST(OpcodeTable, EveryWordLandsOnTheHandlerItsFieldsName) {
    int mismatches = 0;
    // The index is wider than an instruction word, so it can reach the bound instead of wrapping
    // round to 0.
    for (uint32_t w = 0; w < k_instruction_words; ++w) {
        const auto word = static_cast<uint16_t>(w);
        // The counter goes up only on a mismatch, since && skips it otherwise. Ten words at most
        // are named, while the final check still sees the full count.
        if (opcode_table[word] != expected_handler(word) && ++mismatches <= 10) {
            ADD_FAILURE() << "word 0x" << std::hex << w;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The delay-slot verdict, the SP writers and the EXT takers, decoded field by field.
SlotUse expected_slot_use(uint16_t word) {
    const uint32_t cls = word >> 13;
    const uint32_t op1 = (word >> 10) & 7;
    const uint32_t op2 = (word >> 8) & 3;
    switch (cls) {
        case 0:
            // Of the low group only op1 0 gets past this test: nop is allowed, slp and halt are
            // soft, and its undefined fourth entry joins the jumps, calls and returns as hard.
            if (word < 0x0800 && ((word >> 9) & 15) == 0) {
                const uint32_t op2_0 = (word >> 6) & 3;
                if (op2_0 == 0) return SlotUse::Allowed;
                if (op2_0 == 1 || op2_0 == 2) return SlotUse::Soft;
            }
            return SlotUse::Hard;
        // Only the register-to-register operations may stand in a slot; the loads and stores of
        // this class are hard.
        case 1: return op2 == 2 ? SlotUse::Allowed : SlotUse::Hard;
        case 2: return SlotUse::Hard;
        case 3: return SlotUse::Allowed;
        // The test on op1 is needed because for the two %sp instructions bits 9 and 8 belong to
        // the immediate. The row with op2 3 holds the division steps.
        case 4: return op1 >= 2 && op2 == 3 ? SlotUse::Soft : SlotUse::Allowed;
        case 5:
            // Columns 2 to 5 are the bit operations, which work on memory; the special-register
            // moves and adc and sbc beside them are allowed.
            if (op2 == 0) return op1 >= 2 && op1 <= 5 ? SlotUse::Hard : SlotUse::Allowed;
            if (op2 == 1) return SlotUse::Soft;
            // The 16-bit multiplies are allowed, while the 32-bit ones, mac and the undefined
            // entries are hard.
            if (op2 == 2 && op1 <= 1) return SlotUse::Allowed;
            return SlotUse::Hard;
        default: return SlotUse::Hard;
    }
}

bool expected_writes_sp(uint16_t word) {
    const uint32_t cls = word >> 13;
    const uint32_t op1 = (word >> 10) & 7;
    const uint32_t op2 = (word >> 8) & 3;
    // In class 4 these are the add and the subtract on %sp. The other way to write it is the
    // special-register move: 0xA001 counts, and so does 0xA005, because bits 3 and 2 are not
    // looked at.
    if (cls == 4) return op1 <= 1;
    // ld.w %sd, %rs names its register by bits 1-0, as the CPU reads them.
    return cls == 5 && op2 == 0 && op1 == 0 && (word & 3) == 1;
}

bool expected_takes_ext(uint16_t word) {
    const uint32_t cls = word >> 13;
    const uint32_t op1 = (word >> 10) & 7;
    const uint32_t op2 = (word >> 8) & 3;
    switch (cls) {
        // From 0x0800 on, class 0 holds the jumps and calls with a displacement, which EXT can
        // widen; the instructions below that have none.
        case 0: return word >= 0x0800;
        // Plain register-indirect accesses take a displacement and post-increment ones do not. Of
        // the register operations, ld.w and not, op1 3 and 7, take no EXT.
        case 1: return op2 == 0 || (op2 == 2 && op1 != 3 && op1 != 7);
        case 2:
        case 3:
        case 6: return true;
        // The bit operations address memory through a register and so take a displacement like the
        // plain loads.
        case 5: return op2 == 0 && op1 >= 2 && op1 <= 5;
        default: return false;
    }
}

TEST(OpcodeTable, DelaySlotAndExtClassesFollowTheFields) {
    int mismatches = 0;
    for (uint32_t w = 0; w < k_instruction_words; ++w) {
        const auto word = static_cast<uint16_t>(w);
        // The three answers count as one verdict, so a word that is wrong in several ways is still
        // one mismatch.
        const bool same = delay_slot_use(word) == expected_slot_use(word) &&
                          writes_sp(word) == expected_writes_sp(word) &&
                          takes_ext(word) == expected_takes_ext(word);
        if (!same && ++mismatches <= 10) ADD_FAILURE() << "word 0x" << std::hex << w;
    }
    EXPECT_EQ(mismatches, 0);
}

// call %rb and call disp8; ret, ret.d and retd; reti; brk and int; as the workbench sees them.
Flow expected_flow(uint16_t word) {
    // The whole upper seven bits are compared, class included, so only 0x1C00 to 0x1DFF, call
    // disp8, match. Jumps with a displacement, conditional or not, give none, as do all the higher
    // classes.
    if (word >= 0x0800) return (word >> 9) == 0x0E ? Flow::call : Flow::none;
    const uint32_t op1 = (word >> 9) & 15;
    const uint32_t op2 = (word >> 6) & 3;
    if (op1 == 2) {
        constexpr std::array<Flow, 4> system = {Flow::software_exception, Flow::ret, Flow::software_exception,
                                                Flow::reti};
        return system[op2];
    }
    // In this group call %rb and ret count, but jp %rb is a plain jump and falls through to none.
    if (op1 == 3 && op2 == 0) return Flow::call;
    if (op1 == 3 && op2 == 1) return Flow::ret;
    return Flow::none;
}

TEST(OpcodeTable, CallsReturnsAndExceptionEntriesFollowTheFields) {
    int mismatches = 0;
    for (uint32_t w = 0; w < k_instruction_words; ++w) {
        const auto word = static_cast<uint16_t>(w);
        if (flow_of(word) != expected_flow(word) && ++mismatches <= 10)
            ADD_FAILURE() << "word 0x" << std::hex << w;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vantle

/*
 * Turns one 16-bit instruction word into a line of assembly text. instruction_text picks a decoder
 * by the top three bits, the class, and that decoder uses the smaller opcode fields to index the
 * name tables or choose a format. Each word is decoded alone, so an immediate is shown as its own
 * word encodes it, not widened by an ext before it. Encodings without a mnemonic give text
 * containing "?" instead of an error. The address matters only for relative jumps, whose targets
 * print as absolute addresses.
 */
#include "cpu/disassembler.h"

#include <array>

#include "diag/text_format.h"

namespace vantle {

namespace {

// Indexed by op1 in both class 1 memory loads and the class 5 register extensions, so the order
// must suit both.
constexpr std::array<const char*, 4> k_load_names = {"ld.b", "ld.ub", "ld.h", "ld.uh"};
// Shared by the register forms of class 1 and the immediate forms of class 3, which number these
// operations alike.
constexpr std::array<const char*, 8> k_alu_names = {"add", "sub", "cmp", "ld.w", "and", "or", "xor", "not"};
constexpr std::array<const char*, 8> k_sp_access_names = {"ld.b", "ld.ub", "ld.h", "ld.uh",
                                                          "ld.w", "st.b",  "st.h", "st.w"};
constexpr std::array<int32_t, 8> k_sp_access_scale = {1, 1, 2, 2, 4, 1, 2, 4};
constexpr std::array<const char*, 6> k_shift_names = {"srl", "sll", "sra", "sla", "rr", "rl"};
// The "?" entries keep the op1 - 2 index inside the table when op1 is 6 or 7.
constexpr std::array<const char*, 6> k_scan_names = {"scan0", "scan1", "swap", "mirror", "?", "?"};
constexpr std::array<const char*, 6> k_div_names = {"div0s", "div0u", "div1", "div2s", "div3s", "?"};
constexpr std::array<const char*, 4> k_bit_names = {"btst", "bclr", "bset", "bnot"};
constexpr std::array<const char*, 4> k_mul_names = {"mlt.h", "mltu.h", "mlt.w", "mltu.w"};
constexpr std::array<const char*, 12> k_jump_names = {"jrgt",  "jrge",  "jrlt", "jrle", "jrugt", "jruge",
                                                      "jrult", "jrule", "jreq", "jrne", "call",  "jp"};

struct Fields {
    uint32_t op1;
    uint32_t op2;
    uint32_t hi4;  // bits 7-4: rs, rb or imm4
    uint32_t lo4;  // bits 3-0: rd, rs or rb
};

// Splits the layout used by classes 1 to 5. Class 0 has a four-bit op1 at bits 12-9 and does its
// own split.
Fields fields(uint16_t word) {
    return {(word >> 10) & 7u, (word >> 8) & 3u, (word >> 4) & 0xFu, word & 0xFu};
}

// Masks first, so callers may pass word >> 4 with opcode bits still above the immediate. 0x1F
// gives 31, and 0x3F gives 63 - 64 = -1.
int32_t sign_extend6(uint32_t value) {
    return static_cast<int32_t>(value & 0x3Fu) - ((value & 0x20u) ? 0x40 : 0);
}

const char* delay_suffix(uint16_t word) {
    return (word & 0x100u) ? ".d" : "";
}

std::string class0_text(uint32_t address, uint16_t word) {
    const uint32_t op1 = (word >> 9) & 0xFu;
    if (op1 >= 4) {
        const auto disp = static_cast<int8_t>(word & 0xFFu);
        // The displacement counts halfwords from the jump's own address. A negative one wraps in
        // unsigned arithmetic to a lower target: 0xFE is -2, so a jump at 0x1000 prints 0x000FFC.
        const uint32_t target = address + static_cast<uint32_t>(2 * static_cast<int32_t>(disp));
        return format("{}{}\t0x{:06X}", k_jump_names[op1 - 4], delay_suffix(word), target);
    }
    const uint32_t op2 = (word >> 6) & 3u;
    const uint32_t reg = word & 0xFu;
    // Merges both fields into one case number, four per op1. For 0x0245, op1 is 1 and op2 is 1,
    // giving case 5, popn %r5.
    switch (op1 * 4 + op2) {
        case 0: return "nop";
        case 1: return "slp";
        case 2: return "halt";
        case 3: return "?0a_0_3";
        case 4: return format("pushn\t%r{}", reg);
        case 5: return format("popn\t%r{}", reg);
        case 6: return "?0a_1";
        case 7: return format("jpr{}\t%r{}", delay_suffix(word), reg);
        case 8: return "brk";
        case 9: return "retd";
        case 10: return format("int\t{}", word & 3u);
        case 11: return "reti";
        case 12: return format("call{}\t%r{}", delay_suffix(word), reg);
        case 13: return format("ret{}", delay_suffix(word));
        case 14: return format("jp{}\t%r{}", delay_suffix(word), reg);
        default: return "?0a_3_3";
    }
}

std::string class1_text(uint16_t word) {
    const Fields f = fields(word);
    // Must come before the memory forms, because the same op1 values name loads and stores there.
    if (f.op2 == 2) return format("{}\t%r{}, %r{}", k_alu_names[f.op1], f.lo4, f.hi4);
    const char* post = f.op2 == 1 ? "+" : "";
    if (f.op1 < 4) return format("{}\t%r{}, [%r{}]{}", k_load_names[f.op1], f.lo4, f.hi4, post);
    if (f.op1 == 4) return format("ld.w\t%r{}, [%r{}]{}", f.lo4, f.hi4, post);
    constexpr std::array<const char*, 3> stores = {"ld.b", "ld.h", "ld.w"};
    // Only op1 5 to 7 get this far, so the index stays within 0 to 2.
    return format("{}\t[%r{}]{}, %r{}", stores[f.op1 - 5], f.hi4, post, f.lo4);
}

std::string class2_text(uint16_t word) {
    const Fields f = fields(word);
    const int32_t disp = sign_extend6(word >> 4) * k_sp_access_scale[f.op1];
    if (f.op1 < 5) return format("{}\t%r{}, [%sp+{}]", k_sp_access_names[f.op1], f.lo4, disp);
    return format("{}\t[%sp+{}], %r{}", k_sp_access_names[f.op1], disp, f.lo4);
}

std::string class4_text(uint16_t word) {
    const Fields f = fields(word);
    // Here op2, hi4 and lo4 together form a ten-bit count of words, printed in bytes: 0x8003 gives
    // add %sp, 12.
    if (f.op1 < 2) return format("{}\t%sp, {}", f.op1 == 0 ? "add" : "sub", (word & 0x3FFu) * 4u);
    switch (f.op2) {
        case 0: return format("{}\t%r{}, {}", k_shift_names[f.op1 - 2], f.lo4, f.hi4);
        case 1: return format("{}\t%r{}, %r{}", k_shift_names[f.op1 - 2], f.lo4, f.hi4);
        case 2: return format("{}\t%r{}, %r{}", k_scan_names[f.op1 - 2], f.lo4, f.hi4);
        default: return format("{}\t%r{}", k_div_names[f.op1 - 2], f.hi4);
    }
}

std::string class5_text(uint16_t word) {
    const Fields f = fields(word);
    if (f.op2 == 0) {
        switch (f.op1) {
            case 0: return format("ld.w\t{}, %r{}", k_special_register_names[word & 3u], f.hi4);
            // The mask keeps the four-bit field within the four special register names.
            case 1: return format("ld.w\t%r{}, {}", f.lo4, k_special_register_names[f.hi4 & 3u]);
            case 6: return format("adc\t%r{}, %r{}", f.lo4, f.hi4);
            case 7: return format("sbc\t%r{}, %r{}", f.lo4, f.hi4);
            // Op1 2 to 5 land here, which matches the four bit operations; the low three bits are
            // the bit number.
            default: return format("{}\t[%r{}], {}", k_bit_names[f.op1 - 2], f.hi4, word & 7u);
        }
    }
    // op2 0 has already returned for every op1, so only 1 to 3 remain, and combinations not
    // matched below fall through to the "?5_" text.
    if (f.op2 == 1 && f.op1 < 4) return format("{}\t%r{}, %r{}", k_load_names[f.op1], f.lo4, f.hi4);
    if (f.op2 == 2 && f.op1 < 4) return format("{}\t%r{}, %r{}", k_mul_names[f.op1], f.lo4, f.hi4);
    if (f.op2 == 2 && f.op1 == 4) return format("mac\t%r{}", f.hi4);
    return format("?5_{}{}", f.op1, f.op2);
}

}  // namespace

std::string instruction_text(uint32_t address, uint16_t word) {
    switch (word >> 13) {
        case 0: return class0_text(address, word);
        case 1: return class1_text(word);
        case 2: return class2_text(word);
        case 3: {
            const Fields f = fields(word);
            return format("{}\t%r{}, {}", k_alu_names[f.op1], f.lo4, sign_extend6(word >> 4));
        }
        case 4: return class4_text(word);
        case 5: return class5_text(word);
        case 6: return format("ext\t{}", word & 0x1FFFu);
        default: return "?cls7";
    }
}

std::string disassemble(Bus& bus, uint32_t address) {
    const uint16_t word = bus.fetch16(address);
    return format("0x{:06X}: {:04X}  {}", address, word, instruction_text(address, word));
}

}  // namespace vantle

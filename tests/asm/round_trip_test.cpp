#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "asm/assembler.h"
#include "base/little_endian.h"
#include "cpu/disassembler.h"

namespace vantle {
namespace {

// The word the assembler writes for the text of `word`: bits the instruction ignores are zero, and a
// class 1 load/store with op2 3 (shown like op2 0) is written with op2 0.
uint16_t canonical(uint16_t word) {
    const uint32_t op1 = (word >> 10) & 7u;
    const uint32_t op2 = (word >> 8) & 3u;
    switch (word >> 13) {
        case 0: {
            if (word >= 0x0800) return word;
            const uint32_t kind = ((word >> 9) & 3u) * 4 + ((word >> 6) & 3u);
            switch (kind) {
                case 4:
                case 5: return word & 0xFECF;   // pushn, popn: d and bits 5-4 ignored
                case 10: return word & 0xFEC3;  // int: d and bits 5-2 ignored
                case 12:
                case 14: return word & 0xFFCF;  // call %rb, jp %rb: bits 5-4 ignored
                case 13: return word & 0xFFC0;  // ret: bits 5-0 ignored
                default: return word & 0xFEC0;  // nop, slp, halt, brk, retd, reti
            }
        }
        case 1: return op2 == 3 ? word & 0xFCFF : word;
        case 4: return op1 >= 2 && op2 == 3 ? word & 0xFFF0 : word;  // div*: only rs
        case 5:
            if (op2 == 0 && op1 == 0) return word & 0xFFF3;              // ld.w %sd, %rs
            if (op2 == 0 && op1 == 1) return word & 0xFF3F;              // ld.w %rd, %ss
            if (op2 == 0 && op1 >= 2 && op1 <= 5) return word & 0xFFF7;  // bit operations: imm3
            if (op2 == 2 && op1 == 4) return word & 0xFFF0;              // mac: only rs
            return word;
        default: return word;
    }
}

// For every word with an assemblable text (not "?..." and not "jpr"), assembling the text at the
// word's address gives the canonical word back, whose text is the same.
TEST(RoundTrip, EveryWordAssemblesBackFromItsText) {
    for (const uint32_t address : {0x000000u, 0xFFFFFF80u}) {
        int assembled = 0;
        for (uint32_t w = 0; w <= 0xFFFF; ++w) {
            const auto word = static_cast<uint16_t>(w);
            const std::string text = instruction_text(address, word);
            if (text.starts_with("?") || text.starts_with("jpr")) continue;
            const AsmProgram program = assemble(text, address);
            ASSERT_EQ(program.bytes.size(), 2u) << text;
            const uint16_t back = load16(program.bytes.data());
            ASSERT_EQ(back, canonical(word)) << std::hex << "word 0x" << w << " text " << text;
            ASSERT_EQ(instruction_text(address, back), text);
            ++assembled;
        }
        EXPECT_EQ(assembled, 52224) << address;  // all but class 7 and the "?" and "jpr" texts
    }
}

}  // namespace
}  // namespace vantle

/*
 * Checks the arithmetic, logic, shift, scan, multiply and divide instructions by running short
 * assembly programs and comparing registers and flags afterwards. Apart from one test, the work is
 * table-driven: a row gives a name, starting registers, source and expected registers, in that
 * order, and is handed to check(). The division test builds its cases from numeric rows and a
 * generated program. The remaining test skips the CPU and compares the isa arithmetic helpers with
 * the same sums done in 64 bits, so a wrong flag can be traced either to the helper or to the
 * instruction using it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "cpu/instructions.h"
#include "support/cpu_fixture.h"

namespace vantle::test {
namespace {

// Rows OR these together to form an expected psr, so a row that expects 0 wants the four of them
// clear, not merely unchecked.
constexpr uint32_t N = k_psr_n;
constexpr uint32_t Z = k_psr_z;
constexpr uint32_t V = k_psr_v;
constexpr uint32_t C = k_psr_c;

using Alu = CpuFixture;

// V marks a signed result that does not fit, while C is the carry out of an addition and the
// borrow of a subtraction. 0x7FFFFFFF + 1 fits unsigned but not signed, so it gives N and V
// without C; 0 - 1 borrows but fits signed, so it gives N and C without V. Logic instructions set
// N and Z and keep V and C.
TEST_F(Alu, FlagsOfTheArithmeticRulesAtTheirEdges) {
    // The same six immediate bits mean different things: add takes 63 as 63, while cmp takes that
    // pattern as -1, as do the logic instructions and ld.w. The adc and sbc rows include cases
    // where the carry in alone decides the result: 5 - 5 is 0, but with C set it becomes
    // 0xFFFFFFFF with a borrow.
    const CpuCase cases[] = {
        {"add carries out to zero", {{"r1", 0xFFFFFFFF}}, "add %r1, 1\nhalt", {{"r1", 0}, {"psr", Z | C}}},
        {"add overflows positive",
         {{"r1", 0x7FFFFFFF}},
         "add %r1, 1\nhalt",
         {{"r1", 0x80000000}, {"psr", N | V}}},
        {"add imm6 63 is unsigned", {{"r1", 0}}, "add %r1, 63\nhalt", {{"r1", 63}, {"psr", 0}}},
        {"sub overflows negative",
         {{"r1", 0x80000000}},
         "sub %r1, 1\nhalt",
         {{"r1", 0x7FFFFFFF}, {"psr", V}}},
        {"sub borrows", {{"r1", 0}}, "sub %r1, 1\nhalt", {{"r1", 0xFFFFFFFF}, {"psr", N | C}}},
        {"cmp imm6 63 is -1", {{"r1", 0xFFFFFFFF}}, "cmp %r1, -1\nhalt", {{"r1", 0xFFFFFFFF}, {"psr", Z}}},
        {"cmp keeps rd", {{"r1", 1}, {"r2", 2}}, "cmp %r1, %r2\nhalt", {{"r1", 1}, {"psr", N | C}}},
        {"cmp signed overflow", {{"r1", 0x80000000}, {"r2", 1}}, "cmp %r1, %r2\nhalt", {{"psr", V}}},
        {"add registers carry and zero",
         {{"r1", 0x80000000}, {"r2", 0x80000000}},
         "add %r1, %r2\nhalt",
         {{"r1", 0}, {"psr", Z | V | C}}},
        {"sub registers", {{"r1", 5}, {"r2", 3}}, "sub %r1, %r2\nhalt", {{"r1", 2}, {"psr", 0}}},
        {"flags leave IE, IL and MO alone",
         {{"r1", 1}, {"psr", 0x3F0}},
         "sub %r1, 1\nhalt",
         {{"r1", 0}, {"psr", 0x3F0 | Z}}},
        {"logic keeps V and C",
         {{"r1", 0xF0}, {"r2", 0x0F}, {"psr", V | C}},
         "and %r1, %r2\nhalt",
         {{"r1", 0}, {"psr", Z | V | C}}},
        {"or", {{"r1", 0x80000000}, {"r2", 1}}, "or %r1, %r2\nhalt", {{"r1", 0x80000001}, {"psr", N}}},
        {"xor", {{"r1", 0xFF}, {"r2", 0xFF}}, "xor %r1, %r2\nhalt", {{"r1", 0}, {"psr", Z}}},
        {"not register", {{"r2", 0}}, "not %r1, %r2\nhalt", {{"r1", 0xFFFFFFFF}, {"psr", N}}},
        {"ld.w register sets no flag",
         {{"r2", 0}, {"psr", N}},
         "ld.w %r1, %r2\nhalt",
         {{"r1", 0}, {"psr", N}}},
        {"ld.w imm6 is signed", {}, "ld.w %r1, -32\nhalt", {{"r1", 0xFFFFFFE0}, {"psr", 0}}},
        {"and imm6 is signed", {{"r1", 0x12345678}}, "and %r1, -2\nhalt", {{"r1", 0x12345678}, {"psr", 0}}},
        {"or imm6", {{"r1", 0}}, "or %r1, 31\nhalt", {{"r1", 31}, {"psr", 0}}},
        {"xor imm6", {{"r1", 0}}, "xor %r1, -1\nhalt", {{"r1", 0xFFFFFFFF}, {"psr", N}}},
        {"not imm6", {}, "not %r1, -1\nhalt", {{"r1", 0}, {"psr", Z}}},
        {"adc adds C",
         {{"r1", 0xFFFFFFFF}, {"r2", 0}, {"psr", C}},
         "adc %r1, %r2\nhalt",
         {{"r1", 0}, {"psr", Z | C}}},
        {"adc overflow",
         {{"r1", 0x7FFFFFFF}, {"r2", 0}, {"psr", C}},
         "adc %r1, %r2\nhalt",
         {{"r1", 0x80000000}, {"psr", N | V}}},
        {"adc without carry in", {{"r1", 1}, {"r2", 2}}, "adc %r1, %r2\nhalt", {{"r1", 3}, {"psr", 0}}},
        {"sbc subtracts C",
         {{"r1", 0}, {"r2", 0}, {"psr", C}},
         "sbc %r1, %r2\nhalt",
         {{"r1", 0xFFFFFFFF}, {"psr", N | C}}},
        {"sbc overflow",
         {{"r1", 0x80000000}, {"r2", 0}, {"psr", C}},
         "sbc %r1, %r2\nhalt",
         {{"r1", 0x7FFFFFFF}, {"psr", V}}},
        {"sbc borrow from the carry alone",
         {{"r1", 5}, {"r2", 5}, {"psr", C}},
         "sbc %r1, %r2\nhalt",
         {{"r1", 0xFFFFFFFF}, {"psr", N | C}}},
    };
    // Rows rely on check() starting each case with a clear psr. The "or" row names no starting psr
    // and expects just N, although the row before it ends with V and C set and logic instructions
    // keep those two.
    for (const CpuCase& c : cases)
        check(c);
}

// The host computes sums and differences with its own flag instructions where it has them: every pair of
// edge values, with and without a carry in, against 64-bit arithmetic.
TEST(Arithmetic, MatchesWideArithmetic) {
    // The values cluster around the points where carry or overflow flips: 0, the signed limit
    // between 0x7FFFFFFF and 0x80000000, and the unsigned limit at 0xFFFFFFFF. Twelve values for
    // each operand and two carries make 288 combinations.
    const uint32_t values[] = {0,          1,          2,          0x3FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFF,
                               0x80000000, 0x80000001, 0xC0000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};
    for (const uint32_t a : values) {
        for (const uint32_t b : values) {
            for (const uint32_t in : {0u, 1u}) {
                // The expectations below do not stop the loop, so the trace is what ties a failure
                // to its operands. std::hex stays in force for the rest of the message.
                SCOPED_TRACE(testing::Message() << std::hex << a << ", " << b << ", " << in);
                // The step through int32_t makes the widening sign-extend. 0xFFFFFFFF becomes -1
                // here; converted straight to int64_t it would be 4294967295 and the overflow
                // checks would be wrong.
                const int64_t sa = static_cast<int32_t>(a);
                const int64_t sb = static_cast<int32_t>(b);
                // Widening the first operand makes the whole addition 64 bits wide. With plain a +
                // b the carry would be lost before the result was widened: 0xFFFFFFFF + 1 would be
                // 0 instead of 0x100000000.
                const uint64_t sum = uint64_t{a} + b + in;
                const int64_t signed_sum = sa + sb + in;
                const isa::Arith added = isa::add_with_carry(a, b, in);
                EXPECT_EQ(added.value, static_cast<uint32_t>(sum));
                // The largest sum is 0xFFFFFFFF + 0xFFFFFFFF + 1 = 0x1FFFFFFFF, so the shift
                // leaves exactly 0 or 1.
                EXPECT_EQ(added.carry, sum >> 32);
                // Overflow means that the exact sum does not survive a trip through int32_t. For
                // 0x7FFFFFFF + 0 + 1 the exact sum is 2147483648, which comes back as -2147483648,
                // so overflow is expected.
                EXPECT_EQ(added.overflow, signed_sum != static_cast<int32_t>(signed_sum));
                // The borrow has to be part of the exact difference, since it can cause the
                // overflow by itself: 0x80000000 - 0 - 1 is -2147483649, which comes back from
                // int32_t as 2147483647.
                const int64_t signed_difference = sa - sb - in;
                const isa::Arith subtracted = isa::subtract_with_borrow(a, b, in);
                // Unsigned subtraction wraps modulo 2^32, which is the expected register value
                // even when there is a borrow.
                EXPECT_EQ(subtracted.value, a - b - in);
                // b + in must be formed in 64 bits. With b = 0xFFFFFFFF and in = 1 it is
                // 0x100000000, above any a, so a borrow is expected; in 32 bits it would wrap to 0
                // and the comparison would be false.
                EXPECT_EQ(subtracted.carry, uint64_t{a} < uint64_t{b} + in);
                EXPECT_EQ(subtracted.overflow, signed_difference != static_cast<int32_t>(signed_difference));
                // Without a carry in, the plain helpers must agree with the carry forms, whose
                // results were compared with the wide arithmetic just above.
                if (in == 0) {
                    const isa::Arith plain_sum = isa::add(a, b);
                    const isa::Arith plain_difference = isa::subtract(a, b);
                    // std::tie compares value, overflow and carry as one tuple. It binds
                    // references to lvalues, which is why both results are held in named
                    // variables.
                    EXPECT_EQ(std::tie(plain_sum.value, plain_sum.overflow, plain_sum.carry),
                              std::tie(added.value, added.overflow, added.carry));
                    EXPECT_EQ(
                        std::tie(plain_difference.value, plain_difference.overflow, plain_difference.carry),
                        std::tie(subtracted.value, subtracted.overflow, subtracted.carry));
                }
            }
        }
    }
}

// An ext prefix supplies 13 bits that go above the immediate of the next instruction. One prefix
// gives e1 << 6 | imm6, so ext 1 with 2 is 66; two give e1 << 19 | e2 << 6 | imm6, a full 32 bits.
// In the register form the prefixes form an operand of their own, e1 or e1 << 13 | e2, which takes
// the place of rd as a source: with r3 = 7, ext 1 makes add %r2, %r3 give 8 whatever r2 held.
TEST_F(Alu, ExtWidensEachImmediateKind) {
    // With one prefix the 19-bit value is zero-extended for add but sign-extended for ld.w, so
    // 0x1FFF and 63 add 0x7FFFF while 0x1000 and 0 load 0xFFFC0000. With two prefixes nothing is
    // left to extend: ext 0, ext 0 and an immediate of -1 load 63, because -1 contributes just its
    // six bits. In the register form the value is zero-extended, as 0x1000 ORed with 1 gives
    // 0x1001.
    const CpuCase cases[] = {
        {"add one ext: e1:imm6", {{"r1", 0}}, "ext 1\nadd %r1, 2\nhalt", {{"r1", 66}}},
        {"add one ext is zero-extended", {{"r1", 0}}, "ext 0x1FFF\nadd %r1, 63\nhalt", {{"r1", 0x7FFFF}}},
        {"add two ext: e1:e2:imm6",
         {{"r1", 0}},
         "ext 1\next 2\nadd %r1, 3\nhalt",
         {{"r1", (1u << 19) | (2u << 6) | 3}}},
        {"sub two ext", {{"r1", 0}}, "ext 0x1FFF\next 0x1FFF\nsub %r1, -1\nhalt", {{"r1", 1}, {"psr", C}}},
        {"ld.w one ext sign-extends from bit 18", {}, "ext 0x1000\nld.w %r1, 0\nhalt", {{"r1", 0xFFFC0000}}},
        {"ld.w one ext positive", {}, "ext 0x0FFF\nld.w %r1, -1\nhalt", {{"r1", 0x3FFFF}}},
        {"ld.w two ext is 32 bits", {}, "ext 0\next 0\nld.w %r1, -1\nhalt", {{"r1", 63}}},
        {"cmp two ext", {{"r1", 0xFFFFFFFF}}, "ext 0x1FFF\next 0x1FFF\ncmp %r1, -1\nhalt", {{"psr", Z}}},
        {"and one ext", {{"r1", 0xFFFFFFFF}}, "ext 1\nand %r1, 0\nhalt", {{"r1", 0x40}}},
        {"register add with one ext: rs + e1",
         {{"r2", 100}, {"r3", 7}},
         "ext 1\nadd %r2, %r3\nhalt",
         {{"r2", 8}}},
        {"register add with two ext: rs + e1:e2",
         {{"r3", 7}},
         "ext 1\next 2\nadd %r2, %r3\nhalt",
         {{"r2", 7 + (1u << 13) + 2}}},
        {"register sub with ext",
         {{"r3", 7}},
         "ext 0x1FFF\next 0x1FFF\nsub %r2, %r3\nhalt",
         {{"r2", 7u - 0x3FFFFFF}, {"psr", N | C}}},
        {"register cmp with ext compares rs with e1",
         {{"r2", 0}, {"r3", 0x1FFF}},
         "ext 0x1FFF\ncmp %r2, %r3\nhalt",
         {{"r2", 0}, {"psr", Z}}},
        {"register and with ext", {{"r3", 0xFFFF}}, "ext 0x00F0\nand %r2, %r3\nhalt", {{"r2", 0xF0}}},
        {"register or with ext", {{"r3", 0x1}}, "ext 0x1000\nor %r2, %r3\nhalt", {{"r2", 0x1001}}},
        {"register xor with ext", {{"r3", 0xFF}}, "ext 0x0F\nxor %r2, %r3\nhalt", {{"r2", 0xF0}}},
        {"li loads a full word", {}, "li %r5, 0x89ABCDEF\nhalt", {{"r5", 0x89ABCDEF}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// N and Z follow the result even when the count is 0, so rl by 0 can turn N into Z without
// changing the register. Bits shifted out do not reach C: sll of 0xFF000001 by 8 loses eight ones
// and still ends with psr 0.
TEST_F(Alu, ShiftsAndRotations) {
    // An immediate count above 8 acts as 8, as the rows for 9, 12 and 15 show. A count in a
    // register uses its value modulo 32 instead, so 31 moves by 31, 32 by 0 and 33 by 1.
    const CpuCase cases[] = {
        {"srl imm4 9 shifts by 8",
         {{"r1", 0xFFFF0000}},
         "srl %r1, 9\nhalt",
         {{"r1", 0x00FFFF00}, {"psr", 0}}},
        {"srl by rs modulo 32", {{"r1", 0x80000000}, {"r2", 33}}, "srl %r1, %r2\nhalt", {{"r1", 0x40000000}}},
        {"sra brings in bit 31", {{"r1", 0x80000000}}, "sra %r1, 8\nhalt", {{"r1", 0xFF800000}, {"psr", N}}},
        {"sra by rs 31",
         {{"r1", 0x80000000}, {"r2", 31}},
         "sra %r1, %r2\nhalt",
         {{"r1", 0xFFFFFFFF}, {"psr", N}}},
        {"sll imm4 15 shifts by 8, C untouched",
         {{"r1", 0xFF000001}},
         "sll %r1, 15\nhalt",
         {{"r1", 0x100}, {"psr", 0}}},
        {"sll to zero keeps V and C",
         {{"r1", 0x80000000}, {"psr", V | C}},
         "sll %r1, 1\nhalt",
         {{"r1", 0}, {"psr", Z | V | C}}},
        {"sla is sll", {{"r1", 3}, {"r2", 30}}, "sla %r1, %r2\nhalt", {{"r1", 0xC0000000}, {"psr", N}}},
        {"sla imm4", {{"r1", 1}}, "sla %r1, 4\nhalt", {{"r1", 16}}},
        {"rr imm4", {{"r1", 0x000000F1}}, "rr %r1, 4\nhalt", {{"r1", 0x1000000F}}},
        {"rl imm4 8-15 rotates by 8", {{"r1", 0x12345678}}, "rl %r1, 12\nhalt", {{"r1", 0x34567812}}},
        {"rl by 0 sets flags only", {{"r1", 0}, {"psr", N}}, "rl %r1, 0\nhalt", {{"r1", 0}, {"psr", Z}}},
        {"rl by 0 of non-zero",
         {{"r1", 0x80000000}, {"psr", Z}},
         "rl %r1, 0\nhalt",
         {{"r1", 0x80000000}, {"psr", N}}},
        {"rr by rs 32 is 0", {{"r1", 0x1234}, {"r2", 32}}, "rr %r1, %r2\nhalt", {{"r1", 0x1234}}},
        {"rl by rs 33 is 1", {{"r1", 0x80000001}, {"r2", 33}}, "rl %r1, %r2\nhalt", {{"r1", 3}}},
        {"srl by rs", {{"r1", 0x100}, {"r2", 8}}, "srl %r1, %r2\nhalt", {{"r1", 1}}},
        {"sll by rs", {{"r1", 1}, {"r2", 31}}, "sll %r1, %r2\nhalt", {{"r1", 0x80000000}, {"psr", N}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// The scans number bits from bit 31 downwards and look at the top byte alone. The result is the
// position of the first 0 or 1 found: 0xFEFFFFFF has its first clear bit at position 7. When the
// byte holds none, the result is 8 with C set; position 0 sets Z. N and V are cleared, while swap
// leaves the flags alone.
TEST_F(Alu, ScanSwapMirrorAndRegisterExtension) {
    // Mirror reverses the bits inside each byte and keeps the byte order: 01 02 03 80 becomes 80
    // 40 C0 01. Swap does the opposite, reversing the order of the bytes and leaving each intact.
    const CpuCase cases[] = {
        {"scan0 all ones gives 8 and C",
         {{"r2", 0xFF000000}, {"psr", N | V}},
         "scan0 %r1, %r2\nhalt",
         {{"r1", 8}, {"psr", C}}},
        {"scan0 bit 31 clear gives 0 and Z",
         {{"r2", 0x7FFFFFFF}},
         "scan0 %r1, %r2\nhalt",
         {{"r1", 0}, {"psr", Z}}},
        {"scan0 7", {{"r2", 0xFEFFFFFF}}, "scan0 %r1, %r2\nhalt", {{"r1", 7}, {"psr", 0}}},
        {"scan1 of zero gives 8", {{"r2", 0}}, "scan1 %r1, %r2\nhalt", {{"r1", 8}, {"psr", C}}},
        {"scan1 looks at bits 31-24 only",
         {{"r2", 0x00FFFFFF}},
         "scan1 %r1, %r2\nhalt",
         {{"r1", 8}, {"psr", C}}},
        {"scan1 7", {{"r2", 0x01000000}}, "scan1 %r1, %r2\nhalt", {{"r1", 7}, {"psr", 0}}},
        {"scan1 bit 31 set", {{"r2", 0x80000000}}, "scan1 %r1, %r2\nhalt", {{"r1", 0}, {"psr", Z}}},
        {"swap keeps flags",
         {{"r2", 0x12345678}, {"psr", N | C}},
         "swap %r1, %r2\nhalt",
         {{"r1", 0x78563412}, {"psr", N | C}}},
        {"mirror reverses each byte in place",
         {{"r2", 0x01020380}},
         "mirror %r1, %r2\nhalt",
         {{"r1", 0x8040C001}, {"psr", 0}}},
        {"ld.b register", {{"r2", 0x12345680}}, "ld.b %r1, %r2\nhalt", {{"r1", 0xFFFFFF80}, {"psr", 0}}},
        {"ld.ub register", {{"r2", 0x12345680}}, "ld.ub %r1, %r2\nhalt", {{"r1", 0x80}}},
        {"ld.h register", {{"r2", 0x12348000}}, "ld.h %r1, %r2\nhalt", {{"r1", 0xFFFF8000}}},
        {"ld.uh register", {{"r2", 0x12348000}}, "ld.uh %r1, %r2\nhalt", {{"r1", 0x8000}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// The product goes to alr, with its high word or extension in ahr. Rows that start with ahr at 5
// show that the halfword forms overwrite it too. mlt.h extends by sign, so -1 * 2 fills ahr with
// ones, while mltu.h leaves 0 there even though 0xFFFE0001 has bit 31 set.
TEST_F(Alu, MultipliesAndSpecialRegisters) {
    const CpuCase cases[] = {
        {"mlt.h signed halves",
         {{"r1", 0xFFFF}, {"r2", 2}},
         "mlt.h %r1, %r2\nhalt",
         {{"alr", 0xFFFFFFFE}, {"ahr", 0xFFFFFFFF}, {"psr", 0}}},
        {"mlt.h ignores the high halves",
         {{"r1", 0x12340003}, {"r2", 0xABCD0004}, {"ahr", 5}},
         "mlt.h %r1, %r2\nhalt",
         {{"alr", 12}, {"ahr", 0}}},
        {"mltu.h",
         {{"r1", 0xFFFF}, {"r2", 0xFFFF}, {"ahr", 5}},
         "mltu.h %r1, %r2\nhalt",
         {{"alr", 0xFFFE0001}, {"ahr", 0}}},
        {"mlt.w",
         {{"r1", 0xFFFFFFFF}, {"r2", 2}},
         "mlt.w %r1, %r2\nhalt",
         {{"alr", 0xFFFFFFFE}, {"ahr", 0xFFFFFFFF}}},
        {"mlt.w large",
         {{"r1", 0x80000000}, {"r2", 0x80000000}},
         "mlt.w %r1, %r2\nhalt",
         {{"alr", 0}, {"ahr", 0x40000000}}},
        {"mltu.w",
         {{"r1", 0xFFFFFFFF}, {"r2", 2}},
         "mltu.w %r1, %r2\nhalt",
         {{"alr", 0xFFFFFFFE}, {"ahr", 1}}},
        {"ld.w %psr replaces all 32 bits",
         {{"r1", 0xFFFF0F1F}},
         "ld.w %psr, %r1\nld.w %r2, %psr\nhalt",
         {{"psr", 0xFFFF0F1F}, {"r2", 0xFFFF0F1F}}},
        {"sp, alr, ahr both ways",
         {{"r1", 0x1000}, {"r2", 0x22}, {"r3", 0x33}},
         "ld.w %sp, %r1\nld.w %alr, %r2\nld.w %ahr, %r3\nld.w %r4, %sp\nld.w %r5, %alr\nld.w %r6, %ahr\nhalt",
         {{"sp", 0x1000}, {"alr", 0x22}, {"ahr", 0x33}, {"r4", 0x1000}, {"r5", 0x22}, {"r6", 0x33}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// Builds a complete division by %r2, with the dividend expected in alr. The unsigned form stops
// after the div1 steps, while the signed form closes with div2s and then div3s.
std::string division_program(bool is_signed) {
    std::string source = is_signed ? "div0s %r2\n" : "div0u %r2\n";
    // One div1 is needed per bit of the 32-bit dividend.
    for (int i = 0; i < 32; ++i)
        source += "div1 %r2\n";
    if (is_signed) source += "div2s %r2\ndiv3s %r2\n";
    return source + "halt\n";
}

// Signed division truncates toward zero and the remainder takes the sign of the dividend, so -7 /
// 2 is -3 with remainder -1, and 7 / -2 is -3 with remainder 1.
TEST_F(Alu, StepDivisionGivesQuotientInAlrAndRemainderInAhr) {
    // 64-bit fields let signed and unsigned rows share one type: both -7 and 0xFFFFFFFF keep their
    // numeric value.
    struct Row {
        int64_t dividend;
        int64_t divisor;
        bool is_signed;
        int64_t quotient;
        int64_t remainder;
    };
    // Each row satisfies dividend = quotient * divisor + remainder, for example 0xFFFFFFFF =
    // 613566756 * 7 + 3. Negative dividends that divide exactly have rows of their own, because
    // their remainder must end as 0 and not as minus the divisor.
    const Row rows[] = {
        {-7, 2, true, -3, -1},
        {7, 2, true, 3, 1},
        {7, -2, true, -3, 1},
        {-7, -2, true, 3, -1},
        {-8, 2, true, -4, 0},
        {-6, 3, true, -2, 0},
        {-100, 7, true, -14, -2},
        {0, 5, true, 0, 0},
        {INT32_MIN, 1, true, INT32_MIN, 0},
        {0xFFFFFFFF, 7, false, 613566756, 3},
        {100, 7, false, 14, 2},
        {0x80000000, 0x80000000, false, 1, 0},
    };
    for (const Row& row : rows) {
        // The casts turn the numbers into register patterns, so -7 is loaded as 0xFFFFFFF9. The
        // name is made from the uncast values and stays readable in decimal.
        const CpuCase c{
            std::to_string(row.dividend) + " / " + std::to_string(row.divisor),
            {{"alr", static_cast<uint32_t>(row.dividend)}, {"r2", static_cast<uint32_t>(row.divisor)}},
            division_program(row.is_signed),
            {{"alr", static_cast<uint32_t>(row.quotient)}, {"ahr", static_cast<uint32_t>(row.remainder)}}};
        check(c);
    }
}

// div0s extends the sign of the dividend in alr through ahr, replacing what was there. With both
// operands negative DS and N both end set, so N is not a flag for differing signs. div0u clears
// ahr, DS and N even when the top bit of alr is set. The divisors are non-zero because a zero one
// raises an exception instead.
TEST_F(Alu, Div0sPreparesSignsAndLeavesOtherFlags) {
    const CpuCase cases[] = {
        {"negative dividend, negative divisor",
         {{"alr", 0x80000000}, {"r2", 0xFFFFFFFF}, {"psr", C | Z}},
         "div0s %r2\nhalt",
         {{"ahr", 0xFFFFFFFF}, {"psr", k_psr_ds | N | C | Z}}},
        {"positive dividend",
         {{"alr", 5}, {"r2", 3}, {"ahr", 9}, {"psr", k_psr_ds | N}},
         "div0s %r2\nhalt",
         {{"ahr", 0}, {"psr", 0}}},
        {"div0u clears DS and N",
         {{"alr", 0x80000000}, {"r2", 3}, {"ahr", 9}, {"psr", k_psr_ds | N | V}},
         "div0u %r2\nhalt",
         {{"ahr", 0}, {"psr", V}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

}  // namespace
}  // namespace vantle::test

/*
 * Checks the assembler as a function from source text to bytes, labels or an error. Tables pair
 * short sources with the expected machine words, data bytes, message or column, and a loop runs
 * each row so that a failing one is reported with its source. Encodings are compared as 16-bit
 * words through words_of, while directives are compared as bytes because they can produce odd
 * lengths. Wrong sources are expected to throw AsmError, whose text and column are checked in
 * separate tables. The start address passed to assemble matters, since branches, padding and label
 * values depend on it.
 */
#include "asm/assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/little_endian.h"

namespace vantle {
namespace {

// Reads the program as little-endian halfwords, the form in which instructions are written in the
// tables. An odd byte at the end is dropped, so tests that care about such a byte compare the byte
// vector instead.
std::vector<uint16_t> words_of(const AsmProgram& program) {
    std::vector<uint16_t> words;
    for (std::size_t i = 0; i + 1 < program.bytes.size(); i += 2) {
        words.push_back(load16(&program.bytes[i]));
    }
    return words;
}

// A source may hold several statements; words lists the whole program's halfwords in order.
struct EncodeRow {
    const char* source;
    std::vector<uint16_t> words;
};

// Assembled at 0x100.
const EncodeRow k_encode_rows[] = {
    {"nop", {0x0000}},
    {"slp\n halt", {0x0040, 0x0080}},
    {"pushn %r15\npopn\t%r0", {0x020F, 0x0240}},
    {"brk\nretd\nint 3\nreti", {0x0400, 0x0440, 0x0483, 0x04C0}},
    {"call %r7\ncall.d %r7\nret\nret.d", {0x0607, 0x0707, 0x0640, 0x0740}},
    {"jp %r2\njp.d\t%r2", {0x0682, 0x0782}},
    {"jrgt 0x0", {0x0880}},
    {"jrge 0x1FE\njrge.d 0x200", {0x0A7F, 0x0B7F}},
    {"jrlt 0x100\njrle 0x100\njrugt 0x100\njruge 0x100", {0x0C00, 0x0EFF, 0x10FE, 0x12FD}},
    {"jrult 0x100\njrule 0x100\njreq 0x100\njrne 0x100", {0x1400, 0x16FF, 0x18FE, 0x1AFD}},
    {"call 0x108\njp.d 0x100", {0x1C04, 0x1FFF}},
    {"ld.b %r2, [%r1]+\nld.ub %r3, [%r4]\nld.h %r0, [%r15]\nld.uh %r1,[%r2]+\nld.w %r14, [%r15]+",
     {0x2112, 0x2443, 0x28F0, 0x2D21, 0x31FE}},
    {"ld.b [%r1], %r2\nld.h [%r1]+, %r2\nld.w [%r1], %r2", {0x3412, 0x3912, 0x3C12}},
    {"st.b [%r1]+, %r2\nst.h [%r1], %r2\nst.w [%r1]+, %r2", {0x3512, 0x3812, 0x3D12}},
    {"add %r1, %r2\nsub %r1, %r2\ncmp %r1, %r2\nld.w %r1, %r2", {0x2221, 0x2621, 0x2A21, 0x2E21}},
    {"and %r1, %r2\nor %r1, %r2\nxor %r1, %r2\nnot %r1, %r2", {0x3221, 0x3621, 0x3A21, 0x3E21}},
    {"ld.b %r1, [%sp+31]\nld.b %r1, [%sp+-32]\nld.ub %r1, [%sp]\nld.h %r5, [%sp+126]\nld.h %r5, [%sp+-2]",
     {0x41F1, 0x4201, 0x4401, 0x4BF5, 0x4BF5}},
    {"ld.uh %r2, [%sp + 4]\nld.w %r0, [%sp+252]\nld.w %r0, [%sp-4]", {0x4C22, 0x53F0, 0x53F0}},
    {"st.b [%sp+10], %r3\nst.h [%sp+2], %r3\nst.w [%sp+4], %r3\nld.w [%sp+4], %r3",
     {0x54A3, 0x5813, 0x5C13, 0x5C13}},
    {"add %r1, 63\nadd %r1, -1\nsub %r1, 0", {0x63F1, 0x63F1, 0x6401}},
    {"cmp %r1, -32\nld.w %r2, 31\nand %r1, 1\nor %r1, 2\nxor %r1, 3\nnot %r0, -32",
     {0x6A01, 0x6DF2, 0x7011, 0x7421, 0x7831, 0x7E00}},
    {"add %sp, 4092\nsub %sp, 4\nadd %sp, 0", {0x83FF, 0x8401, 0x8000}},
    {"srl %r1, 15\nsll %r1, 0\nsra %r1, 8\nsla %r1, 1\nrr %r1, 2\nrl %r1, 3",
     {0x88F1, 0x8C01, 0x9081, 0x9411, 0x9821, 0x9C31}},
    {"srl %r1, %r2\nsll %r1, %r2\nsra %r1, %r2\nsla %r1, %r2\nrr %r1, %r2\nrl %r1, %r2",
     {0x8921, 0x8D21, 0x9121, 0x9521, 0x9921, 0x9D21}},
    {"scan0 %r1, %r2\nscan1 %r1, %r2\nswap %r1, %r2\nmirror %r1, %r2", {0x8A21, 0x8E21, 0x9221, 0x9621}},
    {"div0s %r3\ndiv0u %r3\ndiv1 %r3\ndiv2s %r3\ndiv3s %r3", {0x8B30, 0x8F30, 0x9330, 0x9730, 0x9B30}},
    {"ld.w %psr, %r4\nld.w %sp, %r4\nld.w %alr, %r4\nld.w %ahr, %r4", {0xA040, 0xA041, 0xA042, 0xA043}},
    {"ld.w %r4, %psr\nld.w %r4, %sp\nld.w %r4, %ahr", {0xA404, 0xA414, 0xA434}},
    {"btst [%r1], 7\nbclr [%r1], 0\nbset [%r2], 3\nbnot [%r1], 0", {0xA817, 0xAC10, 0xB023, 0xB410}},
    {"adc %r1, %r2\nsbc %r1, %r2", {0xB821, 0xBC21}},
    {"ld.b %r1, %r2\nld.ub %r1, %r2\nld.h %r1, %r2\nld.uh %r1, %r2", {0xA121, 0xA521, 0xA921, 0xAD21}},
    {"mlt.h %r1, %r2\nmltu.h %r1, %r2\nmlt.w %r1, %r2\nmltu.w %r1, %r2", {0xA221, 0xA621, 0xAA21, 0xAE21}},
    {"mac %r3", {0xB230}},
    {"ld.w %r1, --+-5\nld.w %r1, - 3 + 1", {0x6FB1, 0x6FE1}},
    {"ext 0\next 8191\next 0x123", {0xC000, 0xDFFF, 0xC123}},
    // comments, labels on their own and before instructions, expressions with labels
    {"; only a comment\n  a: b: nop # trailing\nc:\n jp a\n jp c-2+2\n ld.w %r1, c - a",
     {0x0000, 0x1EFF, 0x1EFF, 0x6C21}},
};

// The start address of 0x100 is part of the expected words, because a branch stores its distance
// in halfwords from its own address. In the row with call 0x108 and jp.d 0x100, the call at 0x100
// stores (0x108 - 0x100) / 2 = 4, giving 0x1C04. The jump at 0x102 stores -1 as 0xFF, giving
// 0x1FFF with the delay bit set.
TEST(Assemble, EveryFormEncodes) {
    for (const EncodeRow& row : k_encode_rows) {
        EXPECT_EQ(words_of(assemble(row.source, 0x100)), row.words) << row.source;
    }
}

// A parser that recursed once per sign would run out of stack here. The count of minus signs is
// odd, so the value is -1, whose six immediate bits are all ones: 0x6C01 | 0x3F << 4 = 0x6FF1.
TEST(Assemble, LongSignChainsDoNotExhaustTheStack) {
    EXPECT_EQ(words_of(assemble("ld.w %r1, " + std::string(1000001, '-') + "1")),
              std::vector<uint16_t>{0x6FF1});
}

// Covers uses above and below the definition, in branches and in data. The jump at start reaches
// forward 6 bytes ahead, stored as 3, and the jrne at back reaches start 4 bytes behind, stored as
// 0xFE.
TEST(Assemble, LabelsForwardAndBackward) {
    const AsmProgram program = assemble(
        "start:  jp.d forward\n"
        "        nop\n"
        "back:   jrne start\n"
        "forward: call back\n"
        "        .word forward, back + 2\n",
        0xC00100);
    EXPECT_EQ(program.origin, 0xC00100u);
    // Both data words come out equal, since back + 2 is 0xC00104 + 2, the address of forward. Each
    // 32-bit word is stored low half first, hence 0x0106 before 0x00C0.
    EXPECT_EQ(words_of(program),
              (std::vector<uint16_t>{0x1F03, 0x0000, 0x1AFE, 0x1CFF, 0x0106, 0x00C0, 0x0106, 0x00C0}));
    // The type has to match that of AsmProgram's labels, including the comparator, for the two
    // maps to be compared.
    const std::map<std::string, uint32_t, std::less<>> labels = {
        {"start", 0xC00100}, {"back", 0xC00104}, {"forward", 0xC00106}};
    EXPECT_EQ(program.labels, labels);
}

// Gaps made by .org and .align are filled with 0xFF, while .fill without a value writes zeros.
// Rows start at 0x10: .org 0x13 therefore leaves three bytes of padding, and .align 4 adds none
// when it comes first but three after a single byte. Data is little-endian and may start at an odd
// address, and negative values are stored in two's complement.
TEST(Assemble, Directives) {
    struct Row {
        const char* source;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {".org 0x13\n.byte 1", {0xFF, 0xFF, 0xFF, 0x01}},
        {".byte 1\n.align 4\n.half 0xBEEF", {0x01, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE}},
        {".align 4\n.byte -1", {0xFF}},
        {".fill 3\n.fill 2, 0xA5\n.fill 0", {0x00, 0x00, 0x00, 0xA5, 0xA5}},
        {".word 0x12345678, -1\n.half -32768\n.byte -128, 255",
         {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x80, 0xFF}},
        {"here: .org here + 2\n.word here", {0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00}},
        {"", {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(assemble(row.source, 0x10).bytes, row.bytes) << row.source;
    }
}

// .equ names a value once, used as a label is and before its line too; .set names one that changes,
// each use taking the .set above it. Both go into the labels, as the map shows them.
TEST(Assemble, EquAndSetNameValues) {
    struct Row {
        const char* source;
        std::vector<uint8_t> bytes;
    };
    // In the row with gap, two filled bytes lead from 0x10 to 0x12, and .org takes the address to
    // 2 + 0x10 + 3 = 0x15, which leaves three bytes of 0xFF before the 1. The row that sets n to n
    // + 1 reads the old value of n before replacing it.
    const Row rows[] = {
        {".equ size, 3\n.byte size, size + 1", {0x03, 0x04}},
        {".byte later\n.equ later, 7", {0x07}},
        {".equ minus, -2\n.byte minus\n.half minus", {0xFE, 0xFE, 0xFF}},
        {".set n, 1\n.byte n\n.set n, n + 1\n.byte n\n.set n, 9\n.byte n", {0x01, 0x02, 0x09}},
        {".equ gap, 2\n.fill gap, 0xA5\n.org gap + 0x10 + 3\n.byte 1", {0xA5, 0xA5, 0xFF, 0xFF, 0xFF, 0x01}},
        {"here: .byte 0\n.equ after_here, here + 1\n.byte after_here", {0x00, 0x11}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(assemble(row.source, 0x10).bytes, row.bytes) << row.source;
    }
    // The names emit no bytes, so main stays at the start address. The map holds the last value of
    // step, with -1 stored as the unsigned 32-bit 0xFFFFFFFF, while the instruction still accepts
    // it as a small negative immediate.
    const AsmProgram program =
        assemble(".equ counter, 0x1000\n.set step, 1\n.set step, -1\nmain: ld.w %r1, step", 0x10);
    const std::map<std::string, uint32_t, std::less<>> labels = {
        {"counter", 0x1000}, {"main", 0x10}, {"step", 0xFFFFFFFF}};
    EXPECT_EQ(program.labels, labels);
    EXPECT_EQ(words_of(program), (std::vector<uint16_t>{0x6FF1}));
}

// Decodes the three words as the CPU widens a class 3 ld.w behind two EXT prefixes: e1:e2:imm6.
TEST(Assemble, LiLoadsEveryConstantInThreeWords) {
    // The values sit around the limits of the fields: 0x3F and 0x40 on either side of the 6-bit
    // immediate, 0x7FFFF and 0x80000 on either side of the 19 bits that the immediate and one
    // prefix hold together. The extremes of the signed and unsigned 32-bit ranges are included
    // too.
    constexpr int64_t values[] = {0,       -1,   0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, -0x80000000LL,
                                  0x1FFFF, 0x3F, 0x40,       0x7FFFF,    0x80000,    0x12345678};
    for (const int64_t value : values) {
        const auto program = assemble("li %r13, " + std::to_string(value));
        const std::vector<uint16_t> w = words_of(program);
        // Even 0 takes three words. The size is asserted first because the checks below index the
        // words directly.
        ASSERT_EQ(w.size(), 3u) << value;
        // The top three bits of an ext instruction are 110, leaving 13 bits for its value.
        EXPECT_EQ(w[0] >> 13, 6) << value;
        EXPECT_EQ(w[1] >> 13, 6) << value;
        // The mask leaves out bits 4 to 9, where the immediate lies, and keeps the operation and
        // the register.
        EXPECT_EQ(w[2] & 0xFC0F, 0x6C0D) << value;  // class 3, op1 3 (ld.w), rd 13
        // The fields fill 13 + 13 + 6 = 32 bits. For 0x12345678 they are 0x246, 0x1159 and 0x38,
        // and 0x246 << 19 | 0x1159 << 6 | 0x38 gives the constant back.
        const uint32_t loaded = (w[0] & 0x1FFFu) << 19 | (w[1] & 0x1FFFu) << 6 | ((w[2] >> 4) & 0x3Fu);
        // The cast folds negative and unsigned spellings together, so -1 and 0xFFFFFFFF must load
        // the same pattern.
        EXPECT_EQ(loaded, static_cast<uint32_t>(value)) << value;
    }
    // A label below the instruction works as well. Because li has a fixed length, addresses after
    // it do not depend on the value it loads.
    const std::vector<uint16_t> w = words_of(assemble("li %r1, target\n.org 0xC00000\ntarget:", 0xBFFF00));
    EXPECT_EQ((w[0] & 0x1FFFu) << 19 | (w[1] & 0x1FFFu) << 6 | ((w[2] >> 4) & 0x3Fu), 0xC00000u);
}

// The message is the full text of what(), including the line number in front.
struct ErrorRow {
    const char* source;
    const char* message;
};

// Range errors are probed just past a limit where possible. In the row with .fill 254, the branch
// sits at address 2 and far at 4 + 254 = 0x102, so the distance is 0x100 / 2 = 128, one more than
// fits. In the backward row, the jump at 0x102 would need -129, one less than fits.
const ErrorRow k_error_rows[] = {
    {"nop\n  foo %r1", "line 2: unknown mnemonic 'foo'"},
    {"nop.d", "line 1: unknown mnemonic 'nop.d'"},
    {"add %r16, %r1", "line 1: bad register '%r16'"},
    {"add %r1, %r01", "line 1: bad register '%r01'"},
    {"ld.w %r1, %pc", "line 1: bad register '%pc'"},
    {"ld.b %r1, %psr", "line 1: bad operands for 'ld.b'"},
    {"jrne %r1", "line 1: bad operands for 'jrne'"},
    {"nop %r1", "line 1: bad operands for 'nop'"},
    {"add %r1, 64", "line 1: value 64 out of range -32..63 for 'add'"},
    {"sub %r1, -33", "line 1: value -33 out of range -32..63 for 'sub'"},
    {"cmp %r1, 32", "line 1: value 32 out of range -32..31 for 'cmp'"},
    {"ld.w %r1, [%sp+2]", "line 1: [%sp+2] is not a multiple of the access size 4"},
    {"ld.w %r1, [%sp+256]", "line 1: value 256 out of range -128..252 for 'ld.w'"},
    {"st.b [%sp+64], %r1", "line 1: value 64 out of range -32..63 for 'st.b'"},
    {"add %sp, 6", "line 1: %sp adjustment 6 is not a multiple of 4"},
    {"sub %sp, 4096", "line 1: value 4096 out of range 0..4092 for 'sub'"},
    {"srl %r1, 16", "line 1: value 16 out of range 0..15 for 'srl'"},
    {"btst [%r1], 8", "line 1: value 8 out of range 0..7 for 'btst'"},
    {"int 4", "line 1: value 4 out of range 0..3 for 'int'"},
    {"ext 8192", "line 1: value 8192 out of range 0..8191 for 'ext'"},
    {"ext -1", "line 1: value -1 out of range 0..8191 for 'ext'"},
    {"li %r1, 0x100000000", "line 1: number in '0x100000000' exceeds 32 bits"},
    {"li %r1, -0x80000001", "line 1: value -2147483649 out of range -2147483648..4294967295 for 'li'"},
    {".byte 256", "line 1: value 256 out of range -128..255 for '.byte'"},
    {".half -32769", "line 1: value -32769 out of range -32768..65535 for '.half'"},
    {"nop\njrne far\n.fill 254\nfar: nop",
     "line 2: branch target 0x102 is too far: displacement 128 does not fit -128..127"},
    {"back: nop\n.fill 256\njp back",
     "line 3: branch target 0x0 is too far: displacement -129 does not fit -128..127"},
    {"jp 0x101", "line 1: branch target 0x101 is odd"},
    {"jp missing", "line 1: undefined label 'missing'"},
    {"a: nop\na: nop", "line 2: duplicate label 'a'"},
    {".org 0x10\n.org 0x8", "line 2: .org 0x8 is below the current address 0x10"},
    {".org later\nlater: nop", "line 1: label 'later' must be defined above this line"},
    {".align 3", "line 1: .align 3 is not a power of two"},
    {".org 0x2000000", "line 1: program spans more than 0x1000000 bytes"},
    {".org 1, 2", "line 1: .org expects ADDR"},
    {".fill", "line 1: .fill expects COUNT[, BYTE]"},
    {".word", "line 1: .word expects VALUE[, VALUE]..."},
    {".bogus 1", "line 1: unknown directive '.bogus'"},
    {"nop\n.byte 1\nnop", "line 3: instruction at odd address 0x3"},
    {"add %r1,", "line 1: missing operand"},
    {"add %r1,, 2", "line 1: missing operand"},
    {"ld.w %r1, [%r1", "line 1: bad memory operand '[%r1'"},
    {"ld.w %r1, [%sp]+", "line 1: bad memory operand '[%sp]+'"},
    {"ld.w %r1, [%r1]-", "line 1: bad memory operand '[%r1]-'"},
    {"ld.w %r1, [%sp*4]", "line 1: bad memory operand '[%sp*4]'"},
    {"li %r1, 0x1G", "line 1: bad number in '0x1G'"},
    {"li %r1, 0x", "line 1: bad number in '0x'"},
    {"li %r1, 1 2", "line 1: bad expression '1 2'"},
    {"li %r1, (1)", "line 1: bad expression '(1)'"},
    {"3: nop", "line 1: unexpected '3:'"},
};

// No start address is passed, and the addresses quoted in the messages count from 0.
TEST(Assemble, ErrorsNameTheLine) {
    for (const ErrorRow& row : k_error_rows) {
        try {
            assemble(row.source);
            // Reached when assemble accepts a source it should reject; without this line such a
            // row would pass silently. ADD_FAILURE does not stop the test, so the remaining rows
            // still run.
            ADD_FAILURE() << "no error for: " << row.source;
        } catch (const AsmError& e) {
            EXPECT_STREQ(e.what(), row.message) << row.source;
        }
    }
}

// Where on its line each error lies, from 1, as editors' error lists take it: the token at fault, or the
// statement's mnemonic.
TEST(Assemble, ErrorsNameTheColumn) {
    // A tab counts as one column, which puts the 64 in the row that starts with a tab at column
    // 11. An operand missing at the end of a line is placed one past its last character: add %r1,
    // is 8 characters long and gives column 9. An error about the statement as a whole, such as a
    // branch that is too far, points at the mnemonic.
    const std::pair<const char*, uint32_t> rows[] = {
        {"nop\n  foo %r1", 3},
        {"  add %r16, %r1", 7},
        {"x: ld.w %r1, [%r1", 14},
        {"x: ld.b %r1, %psr", 4},
        {"\tadd %r1, 64", 11},
        {"label: li %r1, 0x1G", 16},
        {"jp  missing", 5},
        {"li %r1, 1 + missing", 13},
        {"a: nop\n  a: nop", 3},
        {"add %r1,, 2", 9},
        {"add %r1,", 9},
        {"  .bogus 1", 3},
        {"nop\n.byte 1\nnop", 1},
        {"nop\njrne far\n.fill 254\nfar: nop", 1},
        {".org later\nlater: nop", 6},
        {"  3: nop", 3},
        {".equ x, 1\n  .equ x, 2", 8},
        {"x: nop\n.set x, 2", 6},
        {".equ 1, 2", 1},
        {".set y", 1},
        {".byte y\n.set y, 1", 7},
        {".equ z, later\nlater: nop", 9},
        {".org 0x2000000", 1},
    };
    for (const auto& [source, column] : rows) {
        try {
            assemble(source);
            ADD_FAILURE() << "no error for: " << source;
        } catch (const AsmError& e) {
            // The message is added to the failure text because a wrong column often means that a
            // different error was raised than the row intends.
            EXPECT_EQ(e.column(), column) << source << "\n" << e.what();
        }
    }
}

// Two instructions from 0xFFFFFFFC fill the last 4 bytes of the 32-bit address space exactly,
// which is still allowed.
TEST(Assemble, ProgramEndsAtTheTopOfTheAddressSpace) {
    EXPECT_EQ(assemble("nop\nnop", 0xFFFFFFFC).bytes.size(), 4u);
    for (const char* source : {"nop\nnop\nnop", "nop\nnop\nend:"}) {
        try {
            assemble(source, 0xFFFFFFFC);
            ADD_FAILURE() << source;
        } catch (const AsmError& e) {
            EXPECT_STREQ(e.what(), "line 3: program runs past address 0xFFFFFFFF");
        }
    }
}

}  // namespace
}  // namespace vantle

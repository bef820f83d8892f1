#include "cpu/disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "diag/text_format.h"

namespace vantle {
namespace {

struct TextRow {
    uint32_t address;
    uint16_t word;
    const char* text;
};

// One or more rows for every text form of every class, with the fields at their extremes.
constexpr TextRow k_text_rows[] = {
    // class 0, words 0x0000-0x07FF; the d bit and bits 5-0 of nop/slp/halt are ignored
    {0xC00000, 0x0000, "nop"},
    {0, 0x013F, "nop"},
    {0, 0x0040, "slp"},
    {0, 0x0080, "halt"},
    {0, 0x00C0, "?0a_0_3"},
    {0, 0x0205, "pushn\t%r5"},
    {0, 0x024F, "popn\t%r15"},
    {0, 0x0280, "?0a_1"},
    {0, 0x02C3, "jpr\t%r3"},
    {0, 0x03C3, "jpr.d\t%r3"},
    {0, 0x0400, "brk"},
    {0, 0x0440, "retd"},
    {0, 0x0483, "int\t3"},
    {0, 0x05C0, "reti"},
    {0, 0x0607, "call\t%r7"},
    {0, 0x0707, "call.d\t%r7"},
    {0, 0x0640, "ret"},
    {0, 0x0740, "ret.d"},
    {0, 0x0682, "jp\t%r2"},
    {0, 0x0782, "jp.d\t%r2"},
    {0, 0x06C0, "?0a_3_3"},
    // class 0 jumps: target = address + 2 * disp8
    {0x000100, 0x0A05, "jrge\t0x00010A"},
    {0x000100, 0x0B05, "jrge.d\t0x00010A"},
    {0x000200, 0x0880, "jrgt\t0x000100"},
    {0x000200, 0x0F7F, "jrle.d\t0x0002FE"},
    {0x000200, 0x1000, "jrugt\t0x000200"},
    {0x000200, 0x1A01, "jrne\t0x000202"},
    {0xC00010, 0x1C02, "call\t0xC00014"},
    {0x000000, 0x1EFF, "jp\t0xFFFFFFFE"},
    {0xFFFFFFFE, 0x1F01, "jp.d\t0x000000"},
    // class 1; op2 3 reads like op2 0
    {0, 0x2112, "ld.b\t%r2, [%r1]+"},
    {0, 0x2C43, "ld.uh\t%r3, [%r4]"},
    {0, 0x2F43, "ld.uh\t%r3, [%r4]"},
    {0, 0x31FE, "ld.w\t%r14, [%r15]+"},
    {0, 0x3412, "ld.b\t[%r1], %r2"},
    {0, 0x3912, "ld.h\t[%r1]+, %r2"},
    {0, 0x3C12, "ld.w\t[%r1], %r2"},
    {0, 0x2221, "add\t%r1, %r2"},
    {0, 0x2E21, "ld.w\t%r1, %r2"},
    {0, 0x3E21, "not\t%r1, %r2"},
    // class 2: imm6 sign-extended, then scaled by the access size
    {0, 0x41F1, "ld.b\t%r1, [%sp+31]"},
    {0, 0x4201, "ld.b\t%r1, [%sp+-32]"},
    {0, 0x4BF5, "ld.h\t%r5, [%sp+-2]"},
    {0, 0x53F0, "ld.w\t%r0, [%sp+-4]"},
    {0, 0x54A3, "st.b\t[%sp+10], %r3"},
    {0, 0x5C13, "st.w\t[%sp+4], %r3"},
    // class 3: imm6 sign-extended for all eight, add and sub included
    {0, 0x63F1, "add\t%r1, -1"},
    {0, 0x6DF2, "ld.w\t%r2, 31"},
    {0, 0x7E00, "not\t%r0, -32"},
    // class 4
    {0, 0x83FF, "add\t%sp, 4092"},
    {0, 0x8401, "sub\t%sp, 4"},
    {0, 0x8891, "srl\t%r1, 9"},
    {0, 0x9D21, "rl\t%r1, %r2"},
    {0, 0x8A21, "scan0\t%r1, %r2"},
    {0, 0x9621, "mirror\t%r1, %r2"},
    {0, 0x9A21, "?\t%r1, %r2"},
    {0, 0x8B30, "div0s\t%r3"},
    {0, 0x8B3F, "div0s\t%r3"},
    {0, 0x9B30, "div3s\t%r3"},
    {0, 0x9F30, "?\t%r3"},
    // class 5
    {0, 0xA042, "ld.w\t%alr, %r4"},
    {0, 0xA434, "ld.w\t%r4, %ahr"},
    {0, 0xA817, "btst\t[%r1], 7"},
    {0, 0xB410, "bnot\t[%r1], 0"},
    {0, 0xB821, "adc\t%r1, %r2"},
    {0, 0xBC21, "sbc\t%r1, %r2"},
    {0, 0xAD21, "ld.uh\t%r1, %r2"},
    {0, 0xB130, "?5_41"},
    {0, 0xAE21, "mltu.w\t%r1, %r2"},
    {0, 0xB230, "mac\t%r3"},
    {0, 0xBE00, "?5_72"},
    {0, 0xA300, "?5_03"},
    // classes 6 and 7
    {0, 0xC123, "ext\t291"},
    {0, 0xDFFF, "ext\t8191"},
    {0, 0xE000, "?cls7"},
    {0, 0xFFFF, "?cls7"},
};

TEST(InstructionText, EveryForm) {
    for (const TextRow& row : k_text_rows) {
        EXPECT_EQ(instruction_text(row.address, row.word), row.text)
            << std::hex << "word 0x" << row.word << " at 0x" << row.address;
    }
}

// A word with the EXT prefixes before it reads as the CPU runs it: each operand they widen whole.
TEST(InstructionText, PrefixesFoldIntoTheWordTheyWiden) {
    struct Row {
        uint32_t address;
        std::vector<uint16_t> prefixes;
        uint16_t word;
        const char* text;
    };
    const std::vector<Row> rows = {
        {0, {0xC000, 0xD00A}, 0x6C20, "li\t%r0, 0x40282"},
        {0, {0xDFFF}, 0x6FF1, "li\t%r1, -0x1"},
        {0, {0xC001}, 0x6052, "add\t%r2, 0x45"},
        {0, {0xD000}, 0x6803, "cmp\t%r3, -0x40000"},
        {0, {0xC008}, 0x3021, "ld.w\t%r1, [%r2+0x8]"},
        {0, {0xC001, 0xC002}, 0x3C12, "ld.w\t[%r1+0x2002], %r2"},
        {0, {0xC001}, 0x5010, "ld.w\t%r0, [%sp+0x41]"},
        {0, {0xC010}, 0x2221, "add\t%r1, %r2, 0x10"},
        {0, {0xC003}, 0x2A21, "cmp\t%r2, 0x3"},
        {0, {0xC004}, 0xA817, "btst\t[%r1+0x4], 7"},
        {0xC00100, {0xC001}, 0x1E00, "jp\t<0xC00300>"},
        {0xC00100, {0xDFFF}, 0x1BFE, "jrne.d\t<0xC000FC>"},
        {0x000200, {0xC008, 0xC000}, 0x1C00, "call\t<0x400200>"},
        // No prefix widens these: they read as alone.
        {0, {0xC001}, 0x2E21, "ld.w\t%r1, %r2"},
        {0, {0xC001}, 0x2112, "ld.b\t%r2, [%r1]+"},
    };
    for (const Row& row : rows) {
        const std::string text = instruction_text(row.address, row.word, row.prefixes, [](uint32_t target) {
            return "<" + format("0x{:06X}", target) + ">";
        });
        EXPECT_EQ(text, row.text) << std::hex << "word 0x" << row.word;
    }
}

TEST(Disassemble, LineReadsTheWordThroughTheBusAndChargesTheFetch) {
    struct Row {
        uint32_t address;
        const char* line;
    };
    // Internal RAM at 0x100 holds 0x0A05; bits 28-31 of an address are ignored by the fetch but printed.
    constexpr Row rows[] = {
        {0x000100, "0x000100: 0A05  jrge\t0x00010A"}, {0x10000100, "0x10000100: 0A05  jrge\t0x1000010A"},
        {0x000101, "0x000101: 0A05  jrge\t0x00010B"}, {0x000080, "0x000080: 0000  nop"},
        {0x008000, "0x008000: FFFF  ?cls7"},
    };
    Bus bus(0x40000, 0x80000);
    bus.iram()[0x100] = 0x05;
    bus.iram()[0x101] = 0x0A;
    for (const Row& row : rows) {
        const uint32_t before = bus.cycles;
        EXPECT_EQ(disassemble(bus, row.address), row.line);
        EXPECT_EQ(bus.cycles - before, 1u) << row.line;
    }
}

}  // namespace
}  // namespace vantle

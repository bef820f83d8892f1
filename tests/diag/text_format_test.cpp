/*
 * Pins how format() turns a pattern and its arguments into text. Fields are filled from left to
 * right, one argument each, and other characters pass through as they are, percent signs included.
 * The tests compare complete results, so padding, digit case and leftover fields are fixed too.
 */
#include "diag/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vantle {
namespace {

TEST(Format, FillsEachFieldKind) {
    struct Row {
        std::string got;
        std::string want;
    };
    // A width is a minimum: {:06X} pads 0x1234 to 001234 but prints 0x1000000 with its seven
    // digits, and {:2d} pads with a space instead of zeros. The 8-bit and 16-bit arguments must
    // print as numbers, not as characters.
    const Row rows[] = {
        {format("{}", 0u), "0"},
        {format("{}", 4294967295u), "4294967295"},
        {format("{}", -12), "-12"},
        {format("{}", int64_t{INT64_MIN}), "-9223372036854775808"},
        {format("{}", uint64_t{UINT64_MAX}), "18446744073709551615"},
        {format("{}", "text"), "text"},
        {format("{}", std::string("owned")), "owned"},
        {format("{}", true), "1"},
        {format("{:X}", 0u), "0"},
        {format("{:X}", 0xC0FFEEu), "C0FFEE"},
        {format("{:06X}", 0x1234u), "001234"},
        {format("{:06X}", 0x1000000u), "1000000"},
        {format("{:06X}", 0xFFFFFFFFu), "FFFFFFFF"},
        {format("{:08X}", 0u), "00000000"},
        {format("{:08X}", 0xDEADBEEFu), "DEADBEEF"},
        {format("{:04X}", uint16_t{0x9F}), "009F"},
        {format("{:2d}", 0), " 0"},
        {format("{:2d}", 7), " 7"},
        {format("{:2d}", 15), "15"},
        {format("{:2d}", 123), "123"},
        {format("{:X}", uint8_t{0xAB}), "AB"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.want);
}

TEST(Format, FillsFieldsInArgumentOrder) {
    EXPECT_EQ(format("{} in delay slot of {} at 0x{:06X}", "ld.w", "call.d", 0xC00010u),
              "ld.w in delay slot of call.d at 0xC00010");
    EXPECT_EQ(format("R{:2d}={:08X}  R{:2d}={:08X}", 3, 0x1u, 12, 0xFFFFFFFFu), "R 3=00000001  R12=FFFFFFFF");
}

TEST(Format, CopiesEverythingElseAsWritten) {
    EXPECT_EQ(format("100% %s %d %n %%"), "100% %s %d %n %%");
    EXPECT_EQ(format("jp.d %r{} at 0x{:06X}", 5, 0xC00000u), "jp.d %r5 at 0xC00000");
    EXPECT_EQ(format("em — dash ≈ {}", 1), "em — dash ≈ 1");
    EXPECT_EQ(format("tab\there  two{}", "\n"), "tab\there  two\n");
    EXPECT_EQ(format("{}"), "{}");
    // A field with no argument left stays in the text as written, and the call still succeeds.
    EXPECT_EQ(format("{} and {}", 1), "1 and {}");
    EXPECT_EQ(format("open { only", 1), "open { only");
    EXPECT_EQ(format(""), "");
}

TEST(Format, TakesTextArgumentsWithFormatCharactersLiterally) {
    // Inserted text is not scanned again, so the {} inside the argument survives.
    EXPECT_EQ(format("a {} b", "%s{}%n"), "a %s{}%n b");
}

}  // namespace
}  // namespace vantle

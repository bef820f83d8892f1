/*
 * Checks the symbol table in both directions: addresses shown as label names, and typed text
 * turned back into addresses and ranges. It also covers the two text formats the table is read
 * from, a label map and an assembler listing. Tests with many cases hold them as rows of input and
 * expected output and run them through one loop. The tests of names, locations and ranges share
 * the small table that map() parses; the others parse their own text, so their labels cannot
 * disturb those rows.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "workbench/symbols.h"

namespace vantle {
namespace {

// Parsed once, on the first call, and handed out as const, so the tests can share it in any order.
// The text includes a CRLF line end, a blank line and two names at one address, all of which the
// parser has to accept.
const Symbols& map() {
    static const Symbols symbols =
        Symbols::parse("0x00C00100 start\n0x00C0026C main\r\n\n0x00C0026C alias\n", "t.map");
    return symbols;
}

TEST(SymbolsTest, AddressesAreShownAsTheNearestLabelBelowPlusAnOffset) {
    struct Row {
        uint32_t address;
        std::string shown;
    };
    // 0xC10000 lies 0xFD94 above main, still near enough for a name. 0xC000FE is below the lowest
    // label, so there is nothing to count an offset from. Of main and alias, which share an
    // address, main is the one shown.
    const std::vector<Row> rows = {
        {0x00C00100, "0x00C00100 <start>"}, {0x00C00104, "0x00C00104 <start+0x4>"},
        {0x00C0026C, "0x00C0026C <main>"},  {0x00C10000, "0x00C10000 <main+0xFD94>"},
        {0x00C000FE, "0x00C000FE"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describe(row.address, map()), row.shown);
}

// A label names what lies up to 64 KiB above it in its own area of memory; past that an address is bare.
TEST(SymbolsTest, FarAddressesAndOtherAreasGetNoName) {
    const Symbols symbols = Symbols::parse(
        "0x00001F00 buffer\n0x0003FFF0 iram_top\n0x00BFFFF0 ram_top\n0x00C00100 stray\n", "t.map");
    struct Row {
        uint32_t address;
        std::string shown;
    };
    // The limit is inclusive: buffer plus 0x10000 is 0x11F00 and keeps its name, one byte more
    // loses it. 0x40010 is only 0x20 above iram_top, and 0xC00000 only 0x10 above ram_top, yet
    // both stay bare because a new area begins between label and address.
    const std::vector<Row> rows = {
        {0x00011F00, "0x00011F00 <buffer+0x10000>"},
        {0x00011F01, "0x00011F01"},
        {0x00040010, "0x00040010"},
        {0x00C00000, "0x00C00000"},
        {0x01000000, "0x01000000"},
        {0x04FFFF04, "0x04FFFF04"},
        {0x00C0FFFE, "0x00C0FFFE <stray+0xFEFE>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describe(row.address, symbols), row.shown);
}

TEST(SymbolsTest, LocationsTakeNumbersSymbolsAndOffsets) {
    struct Row {
        std::string text;
        std::optional<uint32_t> address;
        std::string error;
    };
    // A name that is never displayed, such as alias, must still resolve. 0x100000000 is one more
    // than 32 bits hold and has to be refused, not wrapped to 0.
    const std::vector<Row> rows = {
        {"0xC00100", 0xC00100, ""},
        {"4096", 4096, ""},
        {"main", 0xC0026C, ""},
        {"alias", 0xC0026C, ""},
        {"main+0x10", 0xC0027C, ""},
        {"main-2", 0xC0026A, ""},
        {"", std::nullopt, "missing address"},
        {"0xC0G", std::nullopt, "bad address '0xC0G'"},
        {"0x100000000", std::nullopt, "bad address '0x100000000'"},
        {"nowhere", std::nullopt, "unknown symbol 'nowhere'"},
        {"main+", std::nullopt, "bad offset in 'main+'"},
    };
    for (const Row& row : rows) {
        // Fresh for each row, so a successful parse is also checked to leave the message empty.
        std::string error;
        EXPECT_EQ(parse_location(row.text, map(), error), row.address) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
}

TEST(SymbolsTest, RangesSplitWhereBothHalvesAreLocations) {
    struct Row {
        std::string text;
        uint32_t low;
        uint32_t high;
        std::string error;
    };
    // A dash may separate the two ends or belong to an offset. In main-2-main the first dash would
    // leave 2-main, which is no location, so the split falls at the second. Equal ends are
    // accepted. Rows that fail carry 0, 0 as filler, which the loop does not compare.
    const std::vector<Row> rows = {
        {"0xC00100-0xC00200", 0xC00100, 0xC00200, ""},
        {"start-main", 0xC00100, 0xC0026C, ""},
        {"main-2-main", 0xC0026A, 0xC0026C, ""},
        {"start+4-main-2", 0xC00104, 0xC0026A, ""},
        {"main-main", 0xC0026C, 0xC0026C, ""},
        {"5-2", 0, 0, "its low end 0x00000005 is above its high end 0x00000002"},
        {"main-start", 0, 0, "its low end 0x00C0026C <main> is above its high end 0x00C00100 <start>"},
        {"main-2-nowhere", 0, 0, "unknown symbol 'nowhere'"},
        {"main-", 0, 0, "needs LOW-HIGH, two locations (got 'main-')"},
        {"nowhere-main", 0, 0, "needs LOW-HIGH, two locations (got 'nowhere-main')"},
        {"main", 0, 0, "needs LOW-HIGH, two locations (got 'main')"},
        {"-5", 0, 0, "needs LOW-HIGH, two locations (got '-5')"},
    };
    for (const Row& row : rows) {
        std::string error;
        const std::optional<AddressRange> range = parse_range(row.text, map(), error);
        EXPECT_EQ(range.has_value(), row.error.empty()) << row.text;
        if (range) {
            EXPECT_EQ(range->low, row.low) << row.text;
            EXPECT_EQ(range->high, row.high) << row.text;
        }
        EXPECT_EQ(error, row.error) << row.text;
    }
}

TEST(SymbolsTest, AMalformedMapNamesItsLine) {
    for (const char* text : {"0xC00100\n", "start 0xC00100\n", "0xC00100 two words\n"}) {
        try {
            Symbols::parse(std::string("0x1 ok\n") + text, "bad.map");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("bad.map:2: expected 'ADDRESS NAME'", 0), 0u) << e.what();
        }
    }
}

// Each address a listing line put bytes at has its source; a line of no bytes, or past them, has none.
TEST(SymbolsTest, AListingGivesEachAddressItsSourceLine) {
    Symbols symbols;
    symbols.parse_listing(
        "0x00C00100  C000 C080 6C00            demo.s:2  start:  li      %r0, 0x2000\n"
        "0x00C00106                           demo.s:3  here:\n"
        "0x00C00106  A001                     demo.s:4  ld.w    %sp, %r0\r\n"
        "0x00C00108  41 42 43                 demo.s:5  .ascii  \"ABC\"\n"
        "0x00C00200  0000 0000 0000 0000 ...  demo.s:6  .space  64\n",
        "demo.lst");
    struct Row {
        uint32_t address;
        std::string source;
    };
    // The first line holds six bytes, so 0xC00104 still belongs to it. At 0xC00106 the line
    // without bytes gives way to the load. The three odd bytes end at 0xC0010A, and 0xC0023E is 62
    // bytes into the .space line, far past the eight bytes printed.
    const std::vector<Row> rows = {
        {0x00C000FE, ""},
        {0x00C00100, "demo.s:2  start:  li      %r0, 0x2000"},
        {0x00C00104, "demo.s:2  start:  li      %r0, 0x2000"},
        {0x00C00106, "demo.s:4  ld.w    %sp, %r0"},
        {0x00C0010A, "demo.s:5  .ascii  \"ABC\""},
        {0x00C0010B, ""},
        {0x00C0023E, "demo.s:6  .space  64"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(symbols.source_at(row.address), row.source) << std::hex << row.address;
    // The first text lacks the 0x prefix, the second has no file, line or source.
    for (const char* text : {"C00100  6C00  demo.s:1  nop\n", "0x00C00100  6C00\n"}) {
        try {
            symbols.parse_listing(text, "bad.lst");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("bad.lst:1: expected 'ADDRESS BYTES FILE:LINE SOURCE'", 0),
                      0u)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace vantle

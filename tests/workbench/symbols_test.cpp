/*
 * Checks how a label map is parsed, how an address is shown through it, and how a typed location
 * is turned back into an address. The first two tests share one parsed map; the last feeds the
 * parser broken text and looks at the exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "workbench/symbols.h"

namespace vantle {
namespace {

// Parsed once, on first use. The text also covers a CRLF line end, a blank line and two names for
// one address, of which main is the one shown.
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
    // 0xC10000 - 0xC0026C is 0xFD94. 0xC000FE lies below the first label, so it is shown bare.
    const std::vector<Row> rows = {
        {0x00C00100, "0x00C00100 <start>"}, {0x00C00104, "0x00C00104 <start+0x4>"},
        {0x00C0026C, "0x00C0026C <main>"},  {0x00C10000, "0x00C10000 <main+0xFD94>"},
        {0x00C000FE, "0x00C000FE"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describe(row.address, map()), row.shown);
}

TEST(SymbolsTest, LocationsTakeNumbersSymbolsAndOffsets) {
    struct Row {
        std::string text;
        std::optional<uint32_t> address;
        std::string error;
    };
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
        std::string error;
        EXPECT_EQ(parse_location(row.text, map(), error), row.address) << row.text;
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

}  // namespace
}  // namespace vantle

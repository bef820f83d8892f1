#include "board/lcd_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "peripherals/port_ctrl.h"

namespace vantle {
namespace {

struct Lcd {
    Lcd() { lcd.attach(ports); }
    void set_data_line(bool data) {
        auto& line = ports.state.bytes[PortCtrl::k_lcd_line];
        line = static_cast<uint8_t>(data ? line | 0x02 : line & ~0x02);
    }
    uint8_t level(uint32_t x, uint32_t y) const { return levels[y * k_screen_width + x]; }

    PortCtrl ports;
    LcdController lcd;
    LcdLevels levels{};
};

struct CommandRow {
    uint8_t byte;  // as sent, before the controller reverses it
    uint32_t page_before;
    uint32_t column_before;
    uint32_t page_after;
    uint32_t column_after;
};

constexpr CommandRow k_command_rows[] = {
    {0x0D, 5, 0x37, 0, 0x37},   // 0xB0: page 0
    {0x8D, 5, 0x37, 1, 0x37},   // 0xB1: page 1
    {0xFD, 0, 0x00, 15, 0x00},  // 0xBF: page 15
    {0x08, 2, 0xE6, 2, 0x06},   // 0x10: column high part 0
    {0xE8, 2, 0x1F, 2, 0xFE},   // 0x17: column high part 7, bit 0 cleared
    {0x18, 2, 0x25, 2, 0x04},   // 0x18: high part takes only bits 0-2
    {0x80, 2, 0x00, 2, 0x02},   // 0x01: column low part 1, byte 2
    {0x80, 2, 0xE7, 2, 0xE2},   // 0x01: keeps the high part, clears bit 0
    {0xF0, 2, 0x00, 2, 0x1E},   // 0x0F: column low part 15
    {0xF5, 7, 0x33, 7, 0x33},   // 0xAF: not a command of this model
    {0x04, 7, 0x33, 7, 0x33},   // 0x20: likewise
};

TEST(LcdControllerTest, CommandBytes) {
    for (const CommandRow& row : k_command_rows) {
        SCOPED_TRACE(static_cast<int>(row.byte));
        Lcd t;
        t.lcd.state.page = row.page_before;
        t.lcd.state.column = row.column_before;
        t.lcd.receive(row.byte);
        EXPECT_EQ(t.lcd.state.page, row.page_after);
        EXPECT_EQ(t.lcd.state.column, row.column_after);
        EXPECT_EQ(t.lcd.state.ram, LcdController::State{}.ram);
    }
}

TEST(LcdControllerTest, DataBytesArriveReversedAsTwoPlanes) {
    Lcd t;
    for (uint8_t b : {0x0D, 0x08, 0x00})  // page 0, column 0
        t.lcd.receive(b);
    t.set_data_line(true);
    t.lcd.receive(0x01);
    t.lcd.receive(0x80);
    EXPECT_EQ(t.lcd.state.ram[0][0], 0x80);
    EXPECT_EQ(t.lcd.state.ram[0][1], 0x01);
    EXPECT_EQ(t.lcd.state.column, 2u);
    t.lcd.decode(t.levels);
    EXPECT_EQ(t.level(72, 0), 2);
    EXPECT_EQ(t.level(79, 0), 1);
    std::size_t lit = 0;
    for (uint8_t level : t.levels)
        lit += level != 0 ? 1 : 0;
    EXPECT_EQ(lit, 2u);
}

TEST(LcdControllerTest, DataWrapsWithinThePage) {
    Lcd t;
    for (uint8_t b : {0xCD, 0x08, 0x80})  // page 3, column byte 2
        t.lcd.receive(b);
    t.set_data_line(true);
    for (uint32_t k = 0; k < 256; ++k)
        t.lcd.receive(static_cast<uint8_t>(k));
    t.lcd.receive(0x0F);
    EXPECT_EQ(t.lcd.state.page, 3u);
    EXPECT_EQ(t.lcd.state.column, 3u);
    EXPECT_EQ(t.lcd.state.ram[3][2], 0xF0);  // the 257th byte over the first
    EXPECT_EQ(t.lcd.state.ram[3][3], 0x80);  // the second, reversed 0x01
    EXPECT_EQ(t.lcd.state.ram[3][1], 0xFF);  // the 256th
    for (std::size_t page = 0; page < LcdController::k_pages; ++page) {
        if (page == 3) continue;
        EXPECT_EQ(t.lcd.state.ram[page], LcdController::State{}.ram[page]) << page;
    }
}

struct PageRow {
    std::size_t page;
    uint32_t first_x;
};

constexpr PageRow k_page_rows[] = {{9, 0}, {8, 8}, {0, 72}, {15, 80}, {10, 120}};

// A page's high plane all set at one row lights eight neighbouring pixels of that row at level 2.
TEST(LcdControllerTest, PagesMapToEightPixelColumns) {
    for (const PageRow& row : k_page_rows) {
        SCOPED_TRACE(row.page);
        Lcd t;
        t.lcd.state.ram[row.page][2 * 50] = 0xFF;
        t.lcd.decode(t.levels);
        std::vector<uint32_t> lit;
        for (uint32_t i = 0; i < k_screen_pixels; ++i) {
            if (t.levels[i] == 0) continue;
            EXPECT_EQ(t.levels[i], 2);
            EXPECT_EQ(i / k_screen_width, 50u);
            lit.push_back(i % k_screen_width);
        }
        std::vector<uint32_t> expected;
        for (uint32_t x = row.first_x; x < row.first_x + 8; ++x)
            expected.push_back(x);
        EXPECT_EQ(lit, expected);
    }
}

// Every byte of the memory from a pseudo-random sequence, checked against the mapping read backwards:
// from a pixel to its page and bit.
TEST(LcdControllerTest, DecodeMatchesThePixelMapping) {
    Lcd t;
    uint32_t seed = 12345;
    for (auto& page : t.lcd.state.ram) {
        for (uint8_t& b : page) {
            seed = seed * 1664525 + 1013904223;
            b = static_cast<uint8_t>(seed >> 24);
        }
    }
    LcdLevels expected{};
    std::array<int, 4> seen{};
    for (uint32_t y = 0; y < k_screen_height; ++y) {
        for (uint32_t x = 0; x < k_screen_width; ++x) {
            const uint32_t slot = (127 - x) / 8;  // (page + 6) mod 16
            const uint32_t bit = (127 - x) % 8;
            const uint32_t page = (slot + 10) % 16;
            const auto& bytes = t.lcd.state.ram[page];
            const auto level =
                static_cast<uint8_t>(2 * ((bytes[2 * y] >> bit) & 1) + ((bytes[2 * y + 1] >> bit) & 1));
            expected[y * k_screen_width + x] = level;
            ++seen[level];
        }
    }
    for (int level = 0; level < 4; ++level)
        ASSERT_GT(seen[level], 0) << level;
    t.levels.fill(0xEE);
    t.lcd.decode(t.levels);
    EXPECT_EQ(t.levels, expected);
}

TEST(LcdControllerTest, ResetClearsMemoryAndAddress) {
    Lcd t;
    for (uint8_t b : {0x4D, 0x88, 0x40})
        t.lcd.receive(b);
    t.set_data_line(true);
    t.lcd.receive(0xFF);
    ASSERT_NE(t.lcd.state, LcdController::State{});
    t.lcd.reset();
    EXPECT_EQ(t.lcd.state, LcdController::State{});
}

}  // namespace
}  // namespace vantle

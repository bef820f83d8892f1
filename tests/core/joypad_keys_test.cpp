/*
 * Feeds invented joypad states through a fake libretro callback and checks the two active-low key
 * bytes built from them. The tests that supply a callback go through read_with, which loads the
 * fake's shared globals before calling read_joypad_keys, so its return value and the recorded
 * query order belong to one call. The last test reads the static descriptor table directly.
 */
#include "core/joypad_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantle {
namespace {

// Joypad button ids as the libretro ABI numbers them.
constexpr unsigned k_b = 0;
constexpr unsigned k_select = 2;
constexpr unsigned k_start = 3;
constexpr unsigned k_up = 4;
constexpr unsigned k_down = 5;
constexpr unsigned k_left = 6;
constexpr unsigned k_right = 7;
constexpr unsigned k_a = 8;

// The callback has no context argument, so its input and its log have to be globals.
std::map<unsigned, int16_t> g_buttons;
std::vector<unsigned> g_queried;

int16_t fake_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(device, 1u);
    EXPECT_EQ(index, 0u);
    g_queried.push_back(id);
    const auto found = g_buttons.find(id);
    // An unlisted button reads as 0, released, so a test names only the buttons it presses.
    return found != g_buttons.end() ? found->second : 0;
}

// Clears the log first; otherwise the order test would see queries from the previous call too.
KeyBytes read_with(std::map<unsigned, int16_t> buttons, bool swap_ab) {
    g_buttons = std::move(buttons);
    g_queried.clear();
    return read_joypad_keys(&fake_input_state, swap_ab);
}

TEST(ReadJoypadKeys, MapsEachButtonOntoItsKeyBit) {
    struct Row {
        unsigned button;
        KeyBytes plain;
        KeyBytes swapped;
    };
    // A press clears its bit: right is bit 0 of the second byte, 0xFF to 0xFE. Swapping moves B
    // from bit 4 (0xEF) to bit 5 (0xDF), and A the other way.
    const Row rows[] = {
        {k_right, {0xFF, 0xFE}, {0xFF, 0xFE}},
        {k_left, {0xFF, 0xFD}, {0xFF, 0xFD}},
        {k_down, {0xFF, 0xFB}, {0xFF, 0xFB}},
        {k_up, {0xFF, 0xF7}, {0xFF, 0xF7}},
        {k_b, {0xFF, 0xEF}, {0xFF, 0xDF}},
        {k_a, {0xFF, 0xDF}, {0xFF, 0xEF}},
        {k_select, {0xF7, 0xFF}, {0xF7, 0xFF}},
        {k_start, {0xEF, 0xFF}, {0xEF, 0xFF}},
        // Buttons the handheld lacks (Y, X, L, R) change nothing.
        {1, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {9, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {10, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {11, {0xFF, 0xFF}, {0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        EXPECT_EQ(read_with({{row.button, 1}}, false), row.plain);
        EXPECT_EQ(read_with({{row.button, 1}}, true), row.swapped);
    }
}

TEST(ReadJoypadKeys, AnyNonZeroStateIsAPress) {
    // These values defeat narrower tests: 2 has bit 0 clear, 0x100 is zero once cut to a byte, and
    // -1 is not above zero.
    for (const int16_t state : {int16_t{1}, int16_t{2}, int16_t{0x100}, int16_t{0x7FFF}, int16_t{-1}}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(read_with({{k_up, state}, {k_start, state}}, false), (KeyBytes{0xEF, 0xF7}));
    }
}

TEST(ReadJoypadKeys, EverythingPressedLeavesOnlyTheDeadBitsSet) {
    const std::map<unsigned, int16_t> all{{k_b, 1},    {k_select, 1}, {k_start, 1}, {k_up, 1},
                                          {k_down, 1}, {k_left, 1},   {k_right, 1}, {k_a, 1}};
    // Select and Start clear 0x08 and 0x10, leaving 0xE7; the other six clear bits 0 to 5, leaving
    // 0xC0.
    EXPECT_EQ(read_with(all, false), (KeyBytes{0xE7, 0xC0}));
    EXPECT_EQ(read_with(all, true), (KeyBytes{0xE7, 0xC0}));
}

TEST(ReadJoypadKeys, QueriesInFrameLoopOrder) {
    read_with({}, false);
    // With the swap off, queries follow key bits 0 to 5 of the second byte, then Select and Start.
    EXPECT_EQ(g_queried, (std::vector<unsigned>{k_right, k_left, k_down, k_up, k_b, k_a, k_select, k_start}));
    read_with({}, true);
    EXPECT_EQ(g_queried, (std::vector<unsigned>{k_right, k_left, k_down, k_up, k_a, k_b, k_select, k_start}));
}

TEST(ReadJoypadKeys, WithoutCallbackEveryKeyIsReleased) {
    EXPECT_EQ(read_joypad_keys(nullptr, false), (KeyBytes{0xFF, 0xFF}));
    EXPECT_EQ(read_joypad_keys(nullptr, true), (KeyBytes{0xFF, 0xFF}));
}

TEST(InputDescriptors, ListTheEightButtonsThenAZeroRow) {
    struct Row {
        unsigned id;
        const char* description;
    };
    const Row rows[] = {{k_up, "D-Pad Up"},       {k_down, "D-Pad Down"}, {k_left, "D-Pad Left"},
                        {k_right, "D-Pad Right"}, {k_a, "A Button"},      {k_b, "B Button"},
                        {k_start, "Start"},       {k_select, "Select"}};
    // One extra row for the terminator; a wrong size stops the test before the loop indexes the
    // table.
    ASSERT_EQ(k_input_descriptors.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const retro_input_descriptor& d = k_input_descriptors[i];
        EXPECT_EQ(d.port, 0u);
        EXPECT_EQ(d.device, 1u);
        EXPECT_EQ(d.index, 0u);
        EXPECT_EQ(d.id, rows[i].id);
        EXPECT_STREQ(d.description, rows[i].description);
    }
    // A front end finds the end of the list by its null description.
    const retro_input_descriptor& end = k_input_descriptors.back();
    EXPECT_EQ(end.port, 0u);
    EXPECT_EQ(end.device, 0u);
    EXPECT_EQ(end.index, 0u);
    EXPECT_EQ(end.id, 0u);
    EXPECT_EQ(end.description, nullptr);
}

}  // namespace
}  // namespace vantle

#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/guest_machine.h"
#include "core/machine_loader.h"

namespace vantle {
namespace {

TEST(DecodeLcdLevels, MapsPagesAndBitPlanesOntoPixels) {
    struct Row {
        const char* name;
        uint32_t page;
        uint32_t byte;
        uint8_t value;
        uint32_t x;
        uint32_t y;
        uint8_t level;
    };
    const Row rows[] = {
        {"high plane, bit 7 of page 0", 0, 0, 0x80, 72, 0, 2},
        {"low plane, bit 0 of page 0", 0, 1, 0x01, 79, 0, 1},
        {"page 9 is the left edge", 9, 0, 0x01, 7, 0, 2},
        {"page 9, bit 7", 9, 1, 0x80, 0, 0, 1},
        {"page 10 is the right edge", 10, 2 * 87, 0x01, 127, 87, 2},
        {"page 10, bit 7", 10, 2 * 87 + 1, 0x80, 120, 87, 1},
        {"column 40 is row 40", 3, 80, 0x10, 127 - 8 * 9 - 4, 40, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LcdRam ram{};
        ram[row.page][row.byte] = row.value;
        LcdLevels levels;
        levels.fill(0xEE);
        decode_lcd_levels(ram, levels);
        for (uint32_t y = 0; y < k_screen_height; ++y) {
            for (uint32_t x = 0; x < k_screen_width; ++x) {
                const uint8_t expected = x == row.x && y == row.y ? row.level : 0;
                ASSERT_EQ(levels[y * k_screen_width + x], expected) << x << "," << y;
            }
        }
    }
}

TEST(DecodeLcdLevels, BothPlanesMakeLevelThreeAndHiddenColumnsStayOffScreen) {
    LcdRam ram{};
    ram[5][2 * 10] = 0xFF;
    ram[5][2 * 10 + 1] = 0xFF;
    for (uint32_t column = 88; column < 128; ++column) {
        for (auto& page : ram) {
            page[2 * column] = 0xFF;
            page[2 * column + 1] = 0xFF;
        }
    }
    LcdLevels levels{};
    decode_lcd_levels(ram, levels);
    uint32_t black = 0;
    for (uint32_t x = 0; x < k_screen_width; ++x) {
        const uint8_t level = levels[10 * k_screen_width + x];
        EXPECT_EQ(level, x >= 127 - 8 * 11 - 7 && x <= 127 - 8 * 11 ? 3 : 0) << x;
        black += level == 3 ? 1 : 0;
    }
    EXPECT_EQ(black, 8u);
}

TEST(RenderLevels, UsesTheLowTwoBitsThroughTheGreyPalette) {
    LcdLevels levels{};
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<uint8_t>(i % 8);
    VideoFrame frame{};
    render_levels(levels, frame);
    const uint16_t expected[] = {0xFFFF, 0xAD55, 0x52AA, 0x0000};
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], expected[i % 4]) << i;
}

// A machine loaded into a core state of its own, run by its own frame loop.
struct LocalMachine {
    explicit LocalMachine(const std::vector<uint8_t>& image) {
        const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
        ::testing::internal::CaptureStderr();
        loaded = load_machine(state, &info);
        ::testing::internal::GetCapturedStderr();
    }
    std::string run() {
        ::testing::internal::CaptureStderr();
        loop->run(state);
        return ::testing::internal::GetCapturedStderr();
    }

    CoreState state;
    std::unique_ptr<FrameLoop> loop = std::make_unique<FrameLoop>();
    bool loaded = false;
};

TEST(FrameLoop, AFrameIsOneSixtiethOfTheClockInCycles) {
    struct Row {
        const char* name;
        const char* body;
        uint64_t most_overshoot;  // cycles the last instruction may run past the frame's end
    };
    const Row rows[] = {
        {"halted: skips to the frame's end", "idle: halt\n jp idle\n", 0},
        {"asleep, with no clock timer to wake it", "idle: slp\n jp idle\n", 0},
        {"busy", "spin: add %r1, 1\n jp spin\n", 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocalMachine m(test::guest_image(row.body));
        ASSERT_TRUE(m.loaded);
        uint64_t frame_start = 0;
        for (int frame = 0; frame < 3; ++frame) {
            m.run();
            const uint64_t used = m.state.cycle_counter - frame_start;
            EXPECT_GE(used, 400000u);
            EXPECT_LE(used, 400000u + row.most_overshoot);
            frame_start = m.state.cycle_counter;
        }
    }
}

TEST(FrameLoop, StoppedCpuKeepsTimeStill) {
    LocalMachine m(test::guest_image("li %r1, 1\n .half 0x00C0\n"));
    ASSERT_TRUE(m.loaded);
    EXPECT_NE(m.run(), "");
    const uint64_t stopped_at = m.state.cycle_counter;
    EXPECT_LT(stopped_at, 100u);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(m.run(), "");
    EXPECT_EQ(m.state.cycle_counter, stopped_at);
    EXPECT_TRUE(m.state.cpu->stopped());
}

}  // namespace
}  // namespace vantle

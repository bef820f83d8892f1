#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/guest_image.h"
#include "support/machine_access.h"

namespace vantle {
namespace {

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

// A machine of its own, run frame by frame as the core runs it.
struct LocalMachine {
    explicit LocalMachine(const std::vector<uint8_t>& image) : machine(test::load_machine(image)) {}
    std::string run() {
        ::testing::internal::CaptureStderr();
        machine->run_frame({});
        return ::testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<Machine> machine;
    bool loaded = machine != nullptr;
};

TEST(FrameLoop, AFrameIsOneSixtiethOfTheClockInCycles) {
    struct Row {
        const char* name;
        const char* body;
        uint64_t most_overshoot;  // cycles the last instruction may run past the frame's end
    };
    const Row rows[] = {
        {"halted: skips to the frame's end", "idle: halt\n jp idle\n", 0},
        {"asleep: skips from one clock-timer step to the next", "idle: slp\n jp idle\n", 0},
        {"busy", "spin: add %r1, 1\n jp spin\n", 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocalMachine m(test::guest_image(row.body));
        ASSERT_TRUE(m.loaded);
        uint64_t frame_start = 0;
        for (int frame = 0; frame < 3; ++frame) {
            m.run();
            const uint64_t used = m.machine->cycle_counter() - frame_start;
            EXPECT_GE(used, 400000u);
            EXPECT_LE(used, 400000u + row.most_overshoot);
            frame_start = m.machine->cycle_counter();
        }
    }
}

// The guest halves its clock on its first boot (internal RAM, which a reset keeps, remembers it): from
// the second frame on a frame is 200,000 cycles. A reset returns the clock control to 24 MHz, but the
// frame after it still runs the clock the last frame ended with; the frame after that is 400,000 again.
TEST(FrameLoop, GuestClockSizesTheFollowingFramesAndOutlastsAResetByOneFrame) {
    LocalMachine m(test::guest_image(R"(
        li      %r0, 0x1000
        ld.w    %r1, [%r0]
        li      %r2, 0x600D
        cmp     %r1, %r2
        jreq    idle
        ld.w    [%r0], %r2
        li      %r0, 0x040180
        li      %r1, 0x40
        ld.b    [%r0], %r1
idle:   halt
        jp      idle
)"));
    ASSERT_TRUE(m.loaded);
    const auto frame_length = [&m] {
        const uint64_t start = m.machine->cycle_counter();
        m.run();
        return m.machine->cycle_counter() - start;
    };
    EXPECT_EQ(frame_length(), 400000u);
    EXPECT_EQ(frame_length(), 200000u);
    EXPECT_EQ(frame_length(), 200000u);

    m.machine->reset();
    EXPECT_EQ(m.machine->sys_clock_hz(), 12000000u);
    EXPECT_EQ(frame_length(), 200000u);
    EXPECT_EQ(frame_length(), 400000u);
}

TEST(FrameLoop, StoppedCpuKeepsTimeStill) {
    LocalMachine m(test::guest_image("li %r1, 1\n .half 0x00C0\n"));
    ASSERT_TRUE(m.loaded);
    EXPECT_NE(m.run(), "");
    const uint64_t stopped_at = m.machine->cycle_counter();
    EXPECT_LT(stopped_at, 100u);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(m.run(), "");
    EXPECT_EQ(m.machine->cycle_counter(), stopped_at);
    EXPECT_TRUE(inside(*m.machine).cpu.stopped());
}

}  // namespace
}  // namespace vantle

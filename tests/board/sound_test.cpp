#include "board/sound.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/timer16bit.h"

namespace vantle {
namespace {

constexpr uint32_t k_ch1 = Hsdma::k_base + 0x10;
constexpr uint32_t k_timer1_compare_a = Timer16bit::k_base + 8;
constexpr uint32_t k_duties = 0x100000;        // external RAM
constexpr uint32_t k_sound_enable = 0x040271;  // bit 1: source 7
constexpr uint32_t k_sound_flag = 0x040281;    // bit 1: source 7

// Sound on a real bus with the DMA, the interrupt controller, the clock and 16-bit timer 1; blocks are
// started the guest's way, by enabling channel 1.
struct Machine {
    explicit Machine(bool link_clock = true, bool link_timer = true) {
        intc.attach(bus, [this](int32_t vector, int32_t level) { requests.emplace_back(vector, level); });
        clock.attach(bus);
        timer1.attach(1, active_timers, bus, intc, clock);
        for (int channel = 0; channel < 4; ++channel)
            hsdma.register_channel(bus, channel);
        sound.attach(hsdma, intc, link_clock ? &clock : nullptr, &cycle, link_timer ? &timer1 : nullptr);
    }
    void store(const std::vector<uint16_t>& duties) {
        for (std::size_t i = 0; i < duties.size(); ++i)
            bus.write16(k_duties + 2 * static_cast<uint32_t>(i), duties[i]);
    }
    void start_ch1(uint32_t count) {
        bus.write16(k_ch1 + 0xC, 0);
        bus.write16(k_ch1 + 0x0, static_cast<uint16_t>(count));
        bus.write16(k_ch1 + 0x2, static_cast<uint16_t>(count >> 16));
        bus.write16(k_ch1 + 0x4, static_cast<uint16_t>(k_duties));
        bus.write16(k_ch1 + 0x6, static_cast<uint16_t>(k_duties >> 16));
        bus.write16(k_ch1 + 0xC, 1);
    }
    std::vector<int16_t> take_all() {
        std::vector<int16_t> out(Sound::k_ring_size);
        out.resize(sound.take(out.data(), out.size()));
        return out;
    }

    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    ClockControl clock;
    Timer16bit timer1;
    Hsdma hsdma;
    Sound sound;
    uint32_t active_timers = 0;
    uint64_t cycle = 0;
    std::vector<std::pair<int32_t, int32_t>> requests;
};

struct ScaleRow {
    const char* name;
    bool link_timer;
    uint16_t compare_a;
    std::vector<uint16_t> duties;
    std::vector<int16_t> samples;
};

// Division truncates toward zero: 749 and 999 stay short of the next step down. 0xFFFF is -1, not 65535.
const std::vector<ScaleRow> k_scale_rows = {
    {"period 750, timer 1's compare A at 0",
     true,
     0,
     {750, 375, 1125, 0, 900, 749, 751, 374, 1126, 0xFFFF, 0x8000},
     {0, -32768, 32767, -32768, 13107, -87, 87, -32768, 32767, -32768, -32768}},
    {"period 750, no timer linked", false, 1000, {750, 375, 900}, {0, -32768, 13107}},
    {"period 1000 from timer 1",
     true,
     1000,
     {1000, 1500, 1250, 500, 999, 750},
     {0, 32767, 16384, -32768, -65, -16384}},
};

TEST(SoundTest, DutyValuesScaleAroundThePeriod) {
    for (const ScaleRow& row : k_scale_rows) {
        SCOPED_TRACE(row.name);
        Machine m(true, row.link_timer);
        m.bus.write16(k_timer1_compare_a, row.compare_a);
        m.store(row.duties);
        m.start_ch1(static_cast<uint32_t>(row.duties.size()));
        EXPECT_EQ(m.take_all(), row.samples);
    }
}

struct DurationRow {
    bool link_clock;
    bool base_24mhz;
    uint8_t option;  // bits 6-7 divide the CPU clock
    uint32_t count;
    uint64_t cycles;
};

// 6 MHz is 187.5 cycles a sample: three samples take 562, not 3 × 187.
constexpr DurationRow k_duration_rows[] = {
    {true, true, 0x00, 320, 240000},   {true, false, 0x00, 320, 480000}, {true, false, 0x40, 320, 240000},
    {false, false, 0x00, 320, 240000}, {true, false, 0xC0, 3, 562},      {true, true, 0x00, 1, 750},
};

TEST(SoundTest, BlockEndsWhenItWouldHaveFinishedPlaying) {
    for (const DurationRow& row : k_duration_rows) {
        SCOPED_TRACE(std::to_string(row.count) + " samples, " + std::to_string(row.cycles) + " cycles");
        Machine m(row.link_clock);
        m.clock.set_base_clock(row.base_24mhz);
        m.bus.write16(ClockControl::k_clock_option, row.option);
        m.cycle = 1000;
        m.start_ch1(row.count);
        EXPECT_TRUE(m.sound.active());
        EXPECT_EQ(m.sound.done_at(), 1000 + row.cycles);
    }
}

struct FollowRow {
    uint64_t gap;      // from the first block's end to the second's start
    uint64_t done_at;  // the second block's end
};

// The first block, 320 samples at 24 MHz, ends at 240,000; the second is as long.
constexpr FollowRow k_follow_rows[] = {
    {0, 480000}, {100000, 480000}, {239999, 480000}, {240000, 720000}, {300000, 780000},
};

TEST(SoundTest, NextBlockFollowsThePreviousEndWithinItsLength) {
    for (const FollowRow& row : k_follow_rows) {
        SCOPED_TRACE("gap " + std::to_string(row.gap));
        Machine m;
        m.start_ch1(320);
        ASSERT_EQ(m.sound.done_at(), 240000u);
        m.sound.end_block();
        m.cycle = 240000 + row.gap;
        m.start_ch1(320);
        EXPECT_EQ(m.sound.done_at(), row.done_at);
    }
}

TEST(SoundTest, EmptyBlockStartsNothing) {
    Machine m;
    m.start_ch1(0);
    EXPECT_FALSE(m.sound.active());
    EXPECT_TRUE(m.take_all().empty());
    EXPECT_TRUE(m.hsdma.state.ch1_enabled);
}

TEST(SoundTest, FullQueueDropsTheNewestSamples) {
    Machine m;
    std::vector<uint16_t> duties(5000, 1125);
    std::fill(duties.begin(), duties.begin() + 4095, 750);
    duties[4094] = 900;
    m.store(duties);
    const uint32_t cycles = m.bus.cycles;
    m.start_ch1(5000);
    // Only what fits is read, each halfword of external RAM at its two wait states.
    EXPECT_EQ(m.bus.cycles - cycles, 4095u * 3);
    std::vector<int16_t> expected(4095, 0);
    expected.back() = 13107;
    EXPECT_EQ(m.take_all(), expected);
    // The drained queue takes the next block, wrapping round the end of the ring, oldest first.
    m.store({375, 900, 1125});
    m.start_ch1(3);
    std::array<int16_t, 2> part{};
    ASSERT_EQ(m.sound.take(part.data(), part.size()), 2u);
    EXPECT_EQ(part, (std::array<int16_t, 2>{-32768, 13107}));
    EXPECT_EQ(m.take_all(), std::vector<int16_t>{32767});
}

struct EndRow {
    const char* name;
    uint8_t enable;  // 0x040271
    std::vector<std::pair<int32_t, int32_t>> requests;
};

// The priority field of source 7 stays 0 throughout: the end interrupt does not consult it.
const std::vector<EndRow> k_end_rows = {
    {"enabled: vector 23 at level 1", 0x02, {{23, 1}}},
    {"disabled: flagged only", 0x00, {}},
};

TEST(SoundTest, BlockEndCompletesChannelOneAndRaisesItsInterrupt) {
    for (const EndRow& row : k_end_rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.bus.write8(k_sound_enable, row.enable);
        m.start_ch1(320);
        ASSERT_TRUE(m.hsdma.state.ch1_enabled);
        m.sound.end_block();
        EXPECT_FALSE(m.sound.active());
        EXPECT_EQ(m.sound.state.last_done_at, 240000u);
        EXPECT_FALSE(m.hsdma.state.ch1_enabled);
        EXPECT_EQ(m.bus.read16(k_ch1 + 0xC) & 1, 0);
        EXPECT_EQ(m.bus.read16(k_ch1 + 0x0), 0);
        EXPECT_EQ(m.bus.read8(k_sound_flag), 0x02);
        EXPECT_EQ(m.intc.level_given(Sound::k_end_source), 1);
        EXPECT_EQ(m.requests, row.requests);
    }
}

TEST(SoundTest, ResetEmptiesTheQueueAndCancelsTheEnd) {
    Machine m;
    m.start_ch1(320);
    m.sound.end_block();
    m.cycle = 300000;
    m.start_ch1(320);
    m.sound.reset();
    EXPECT_FALSE(m.sound.active());
    EXPECT_EQ(m.sound.done_at(), 0u);
    EXPECT_TRUE(m.take_all().empty());
    // No previous end is remembered: a block right after starts from its own time.
    m.cycle = 1000;
    m.start_ch1(320);
    EXPECT_EQ(m.sound.done_at(), 241000u);
    EXPECT_EQ(m.take_all().size(), 320u);
}

}  // namespace
}  // namespace vantle

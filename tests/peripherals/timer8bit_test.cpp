#include "peripherals/timer8bit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/event_time.h"
#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {
namespace {

constexpr uint32_t k_flags = 0x040285;  // underflow flags, bit c: channel c
constexpr uint32_t k_option = 0x040180;

// The four channels on a real bus, their underflows enabled at level 1; the CPU side records vectors.
struct Machine {
    Machine() {
        intc.attach(bus, [this](int32_t vector, int32_t) { vectors.push_back(vector); });
        clock.attach(bus);
        for (int32_t c = 0; c < 4; ++c)
            timers[c].attach(c, active_timers, bus, intc, clock);
        bus.write8(0x040269, 0x01);
        bus.write8(0x040275, 0x0F);
    }
    static uint32_t base(int32_t c) { return Timer8bit::k_base + 4 * static_cast<uint32_t>(c); }
    void count_every_cycle(int32_t c) {
        bus.write8(ClockControl::k_timer8_direct, static_cast<uint8_t>(1 << c));
    }
    // Loads the counter through a preset, then leaves the reload and the run bit as asked.
    void load(int32_t c, uint8_t reload, uint8_t counter, bool run) {
        bus.write16(base(c), static_cast<uint16_t>(counter << 8));
        bus.write16(base(c), static_cast<uint16_t>(reload << 8 | (run ? 0x03 : 0x02)));
    }

    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    ClockControl clock;
    std::array<Timer8bit, 4> timers;
    uint32_t active_timers = 0;
    std::vector<int32_t> vectors;
};

struct PeriodRow {
    int32_t channel;
    bool base_24mhz;
    uint8_t option;   // clock option byte: bits 6-7 divide the CPU clock
    uint8_t select;   // the channel's selection byte (0x04014D or 0x04014E)
    uint8_t direct;   // 0x040146
    uint64_t period;  // 0: never counts
};

// 48 MHz / 4096 = 11718 Hz after integer division, so the period rounds up to 4097; likewise
// 48 MHz / 2048 = 23437 Hz gives 2049.
constexpr PeriodRow k_period_rows[] = {
    {0, false, 0x00, 0x0C, 0x00, 16}, {1, false, 0x00, 0xF0, 0x00, 4097}, {2, false, 0x00, 0x0E, 0x00, 2049},
    {3, false, 0x00, 0x90, 0x00, 2},  {0, true, 0xC0, 0x0F, 0x00, 32},    {1, false, 0x00, 0x70, 0x00, 0},
    {3, false, 0x00, 0x0F, 0x00, 0},  {0, false, 0x00, 0xF0, 0x00, 0},    {2, false, 0x00, 0x0E, 0x04, 1},
    {1, false, 0x00, 0x00, 0x02, 1},
};

// With the counter at 1 the second tick underflows: exactly at next_underflow, not a cycle before.
TEST(Timer8bitTest, TickPeriodPlacesTheUnderflow) {
    for (const PeriodRow& row : k_period_rows) {
        SCOPED_TRACE("channel " + std::to_string(row.channel) + " period " + std::to_string(row.period));
        Machine m;
        m.clock.set_base_clock(row.base_24mhz);
        m.bus.write16(k_option, row.option);
        m.bus.write8(ClockControl::k_timer8_select + static_cast<uint32_t>(row.channel / 2), row.select);
        m.bus.write8(ClockControl::k_timer8_direct, row.direct);
        m.load(row.channel, 1, 1, true);
        Timer8bit& timer = m.timers[row.channel];
        if (row.period == 0) {
            EXPECT_EQ(timer.next_underflow(), k_no_event);
            timer.catch_up(1000000);
            EXPECT_EQ(timer.state.counter, 1);
            continue;
        }
        ASSERT_EQ(timer.next_underflow(), row.period);
        timer.catch_up(row.period - 1);
        EXPECT_EQ(timer.state.counter, 0);
        EXPECT_EQ(m.bus.read8(k_flags), 0);
        timer.catch_up(row.period);
        EXPECT_EQ(timer.state.counter, 1);
        EXPECT_EQ(m.bus.read8(k_flags), 1 << row.channel);
    }
}

struct ReloadRow {
    uint8_t reload;
    uint8_t counter;
    uint64_t ticks;
    uint8_t after;
    bool underflows;
};

constexpr ReloadRow k_reload_rows[] = {
    {3, 1, 7, 2, true},     {3, 5, 5, 0, false},
    {3, 5, 6, 3, true},     {3, 0, 4, 0, true},
    {7, 2, 2, 0, false},    {0, 0, 1000, 0, true},
    {255, 0, 256, 0, true}, {255, 200, 200 + 256 * 1000 + 1, 255, true},
};

// One catch-up raises the underflow once, however many underflows it covers.
TEST(Timer8bitTest, CatchUpReloadsAfterUnderflow) {
    for (const ReloadRow& row : k_reload_rows) {
        SCOPED_TRACE("reload " + std::to_string(row.reload) + " counter " + std::to_string(row.counter) +
                     " ticks " + std::to_string(row.ticks));
        Machine m;
        m.count_every_cycle(2);
        m.load(2, row.reload, row.counter, true);
        m.timers[2].catch_up(row.ticks - 1);
        EXPECT_EQ(m.timers[2].state.counter, row.after);
        EXPECT_EQ(m.timers[2].state.next_tick, row.ticks);
        EXPECT_EQ(m.vectors, row.underflows ? std::vector<int32_t>{54} : std::vector<int32_t>{});
    }
}

TEST(Timer8bitTest, HalfwordPresetLoadsThePreviousReload) {
    Machine m;
    m.bus.write16(0x040160, 0x0700);
    m.bus.write16(0x040160, 0x0502);
    EXPECT_EQ(m.bus.read16(0x040160), 0x0502);
    EXPECT_EQ(m.bus.read16(0x040162), 0x0007);
    EXPECT_EQ(m.bus.read8(0x040161), 0x05);
    EXPECT_EQ(m.active_timers, 0u);
}

struct Access {
    uint32_t address;
    bool halfword;
    uint16_t value;
};

struct RegisterRow {
    const char* name;
    int32_t channel;
    std::vector<Access> writes;
    uint16_t control_reload;  // read16 of base
    uint16_t counter;         // read16 of base + 2
    uint32_t active_after;    // starting from 0x0005
};

const std::vector<RegisterRow> k_register_rows = {
    {"a byte at the odd address is the reload alone", 0, {{0x040161, false, 0x33}}, 0x3300, 0, 0x0005},
    {"a byte at the even address is a control write, keeping bits 0-2",
     0,
     {{0x040161, false, 0x33}, {0x040160, false, 0xFF}},
     0x3307,
     0x33,
     0x0105},
    {"the counter takes no writes of either width",
     1,
     {{0x040166, true, 0x1234}, {0x040166, false, 0x55}, {0x040167, false, 0x66}},
     0,
     0,
     0x0005},
    {"stopping clears only the channel's bit",
     3,
     {{0x04016C, true, 0x4403}, {0x04016C, false, 0x00}},
     0x4400,
     0,
     0x0005},
    {"a start without preset keeps the counter", 3, {{0x04016C, true, 0x4401}}, 0x4401, 0, 0x0805},
};

TEST(Timer8bitTest, RegisterAccesses) {
    for (const RegisterRow& row : k_register_rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.active_timers = 0x0005;
        for (const Access& w : row.writes) {
            if (w.halfword)
                m.bus.write16(w.address, w.value);
            else
                m.bus.write8(w.address, static_cast<uint8_t>(w.value));
        }
        EXPECT_EQ(m.bus.read16(Machine::base(row.channel)), row.control_reload);
        EXPECT_EQ(m.bus.read16(Machine::base(row.channel) + 2), row.counter);
        EXPECT_EQ(m.active_timers, row.active_after);
        for (int32_t other = 0; other < 4; ++other) {
            if (other == row.channel) continue;
            EXPECT_EQ(m.timers[other].state, Timer8bit::State{}) << other;
        }
    }
}

// A stopped timer keeps its tick schedule, so a restart owes the counts of the stopped interval.
TEST(Timer8bitTest, StoppedTimerHoldsAndOwesItsTicksOnRestart) {
    Machine m;
    m.count_every_cycle(0);
    m.load(0, 9, 9, true);
    Timer8bit& timer = m.timers[0];
    timer.catch_up(4);
    ASSERT_EQ(timer.state.counter, 4);
    m.bus.write8(0x040160, 0x00);
    const Timer8bit::State stopped = timer.state;
    timer.catch_up(100);
    EXPECT_EQ(timer.state, stopped);
    EXPECT_EQ(timer.next_underflow(), k_no_event);
    m.bus.write8(0x040160, 0x01);
    EXPECT_EQ(timer.next_underflow(), 5u + 4);
    timer.catch_up(100);
    EXPECT_EQ(timer.state.counter, 8);  // 4 ticks to 0, the 5th reloads 9, 91 more
    EXPECT_EQ(m.vectors, std::vector<int32_t>{52});
}

TEST(Timer8bitTest, ResetRestoresPowerOnStateAndClearsOnlyItsBit) {
    Machine m;
    m.active_timers = 0x003F;
    m.count_every_cycle(1);
    m.load(1, 20, 10, true);
    m.timers[1].catch_up(50);
    m.timers[1].reset();
    EXPECT_EQ(m.timers[1].state, Timer8bit::State{});
    EXPECT_EQ(m.active_timers, 0x003Fu);
}

struct Config {
    const char* name;
    int32_t channel;
    uint8_t select;
    uint8_t direct;
    uint8_t reload;
    uint8_t counter;
};

// Prescaled periods 16 and 4097 at the 48 MHz base, and direct counting.
constexpr Config k_configs[] = {
    {"period 16", 0, 0x0C, 0x00, 5, 3},
    {"period 4097", 1, 0xF0, 0x00, 0, 0},
    {"direct clock", 2, 0x00, 0x04, 200, 17},
};

constexpr uint64_t k_step_sizes[] = {1, 2, 15, 16, 17, 95, 96, 97, 1000, 4097, 4098, 65536, 200000};
constexpr uint64_t k_end = 200000;

void start(Machine& m, const Config& config) {
    m.clock.set_base_clock(false);
    m.bus.write8(ClockControl::k_timer8_select + static_cast<uint32_t>(config.channel / 2), config.select);
    m.bus.write8(ClockControl::k_timer8_direct, config.direct);
    m.load(config.channel, config.reload, config.counter, true);
}

// The counter after n ticks and whether an underflow happened do not depend on how the interval is cut;
// only the number of raises does, so the flag is compared, not the requests.
TEST(Timer8bitTest, ServiceSpacingDoesNotChangeTheOutcome) {
    for (const Config& config : k_configs) {
        Machine jump;
        start(jump, config);
        jump.timers[config.channel].catch_up(k_end);
        ASSERT_NE(jump.bus.read8(k_flags), 0) << config.name;
        for (uint64_t step : k_step_sizes) {
            SCOPED_TRACE(std::string(config.name) + ", step " + std::to_string(step));
            Machine m;
            start(m, config);
            for (uint64_t t = 0; t < k_end;) {
                t = std::min(t + step, k_end);
                m.timers[config.channel].catch_up(t);
            }
            EXPECT_EQ(m.timers[config.channel].state, jump.timers[config.channel].state);
            EXPECT_EQ(m.bus.read8(k_flags), jump.bus.read8(k_flags));
        }
    }
}

}  // namespace
}  // namespace vantle

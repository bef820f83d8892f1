#include "peripherals/timer16bit.h"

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

using Vectors = std::vector<int32_t>;

constexpr int32_t k_b0 = 30;            // channel 0 compare B
constexpr int32_t k_a0 = 31;            // channel 0 compare A
constexpr uint32_t k_flags = 0x040282;  // factor flag bytes 0x040282-0x040283 hold channels 0-3
// At the 24 MHz base and clock option 0: select nibble 0x8 counts every cycle, 0xB every 16 cycles.
constexpr uint8_t k_every_cycle = 0x08;
constexpr uint8_t k_every_16 = 0x0B;

// The six channels on a real bus; channel 0's compares are enabled at level 1 and the CPU side records
// vectors.
struct Machine {
    Machine() {
        intc.attach(bus, [this](int32_t vector, int32_t) { vectors.push_back(vector); });
        clock.attach(bus);
        for (int32_t c = 0; c < 6; ++c)
            timers[c].attach(c, active_timers, bus, intc, clock);
        bus.write8(0x040266, 0x01);
        bus.write8(0x040272, 0x0C);
    }
    static uint32_t base(int32_t c) { return Timer16bit::k_base + 8 * static_cast<uint32_t>(c); }
    // Channel 0 with the given compares and counter, then started.
    void start(uint8_t select, uint16_t a, uint16_t b, uint16_t counter) {
        bus.write8(ClockControl::k_timer16_select, select);
        bus.write16(base(0), a);
        bus.write16(base(0) + 2, b);
        bus.write16(base(0) + 4, counter);
        bus.write16(base(0) + 6, 0x01);
    }

    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    ClockControl clock;
    std::array<Timer16bit, 6> timers;
    uint32_t active_timers = 0;
    Vectors vectors;
};

struct CountRow {
    uint16_t a;
    uint16_t b;
    uint16_t counter;
    uint64_t counts;
    uint16_t after;
    Vectors raised;
};

const std::vector<CountRow> k_count_rows = {
    // Wrap mode with 1 <= A <= B.
    {10, 20, 0, 9, 9, {}},
    {10, 20, 0, 10, 10, {k_a0}},
    {10, 20, 0, 15, 15, {k_a0}},
    {10, 20, 0, 25, 4, {k_a0, k_b0}},
    {10, 20, 0, 1000, 13, {k_a0, k_b0}},
    {10, 20, 15, 8, 2, {k_b0}},
    {10, 20, 15, 15, 9, {k_b0}},
    {10, 20, 15, 16, 10, {k_a0, k_b0}},  // A reached again after the wrap
    {10, 20, 15, 30, 3, {k_a0, k_b0}},   // a whole lap after B
    // Wrap mode without a reachable A: B is raised on reaching it, and again on leaving it.
    {0, 20, 19, 1, 20, {k_b0}},
    {0, 20, 20, 1, 0, {k_b0}},
    {0, 20, 19, 2, 0, {k_b0}},
    {30, 20, 0, 25, 4, {k_b0}},
    // Free running.
    {5, 0, 0xFFFE, 8, 6, {k_a0}},
    {5, 0, 0, 0x2000A, 10, {k_a0, k_a0, k_a0}},
    {5, 0, 5, 0x10000, 5, {k_a0}},
    {0, 0, 0xFFFF, 3, 2, {}},
};

TEST(Timer16bitTest, CatchUpCountsAndRaisesCompares) {
    for (const CountRow& row : k_count_rows) {
        SCOPED_TRACE("A " + std::to_string(row.a) + " B " + std::to_string(row.b) + " C " +
                     std::to_string(row.counter) + " n " + std::to_string(row.counts));
        Machine m;
        m.start(k_every_cycle, row.a, row.b, row.counter);
        m.timers[0].catch_up(row.counts - 1);
        EXPECT_EQ(m.timers[0].state.counter, row.after);
        EXPECT_EQ(m.timers[0].state.next_count, row.counts);
        EXPECT_EQ(m.vectors, row.raised);
    }
}

TEST(Timer16bitTest, RunAndPresetRestartsCountingFromCycleZero) {
    Machine m;
    m.start(k_every_16, 0, 0, 0);
    m.timers[0].catch_up(1000);
    ASSERT_EQ(m.timers[0].state.counter, 63);
    m.bus.write16(Machine::base(0) + 6, 0x03);
    EXPECT_EQ(m.timers[0].state.counter, 0);
    EXPECT_EQ(m.timers[0].state.next_count, 0u);
    EXPECT_EQ(m.bus.read16(Machine::base(0) + 6), 0x0001);
    m.timers[0].catch_up(500);
    EXPECT_EQ(m.timers[0].state.counter, 500 / 16 + 1);
}

struct EventRow {
    uint8_t select;
    uint8_t control;
    uint16_t a;
    uint16_t b;
    uint16_t counter;
    uint64_t event_time;
};

// Period 16 and the next count due at cycle 1000.
constexpr EventRow k_event_rows[] = {
    {k_every_16, 0x01, 0, 100, 0, 1000 + 16 * 100},
    {k_every_16, 0x01, 0, 100, 100, 1000 + 16 * 100},
    {k_every_16, 0x01, 50, 100, 0, 1000 + 16 * 50},
    {k_every_16, 0x01, 50, 100, 60, 1000 + 16 * 40},
    {k_every_16, 0x01, 50, 100, 120, 1000 + 16 * 100},
    {k_every_16, 0x01, 150, 100, 120, 1000 + 16 * 30},
    {k_every_16, 0x01, 50, 40, 60, 1000 + 16 * 40},
    {k_every_16, 0x01, 50, 0, 60, 1000 + 16 * 65526},
    {k_every_16, 0x01, 0, 0, 60, k_no_event},
    {k_every_16, 0x00, 0, 100, 0, k_no_event},
    {0x03, 0x01, 0, 100, 0, k_no_event},
    {0xB0, 0x09, 0, 100, 0, 1000 + 16 * 100},
    {k_every_16, 0x09, 0, 100, 0, k_no_event},
};

// The registers are written after the start, so each write must refresh the event time.
TEST(Timer16bitTest, EventTimeIsTheNextCompare) {
    for (const EventRow& row : k_event_rows) {
        SCOPED_TRACE("A " + std::to_string(row.a) + " B " + std::to_string(row.b) + " C " +
                     std::to_string(row.counter) + " control " + std::to_string(row.control));
        Machine m;
        m.bus.write8(ClockControl::k_timer16_select, row.select);
        m.timers[0].state.next_count = 1000;
        m.bus.write16(Machine::base(0) + 6, row.control);
        m.bus.write16(Machine::base(0), row.a);
        m.bus.write16(Machine::base(0) + 2, row.b);
        m.bus.write16(Machine::base(0) + 4, row.counter);
        EXPECT_EQ(m.timers[0].event_time(), row.event_time);
    }
}

TEST(Timer16bitTest, ControlBit3SwitchesClockNibbleAtOnce) {
    Machine m;
    m.bus.write8(ClockControl::k_timer16_select, 0xB8);
    m.bus.write16(Machine::base(0) + 2, 100);
    m.bus.write16(Machine::base(0) + 6, 0x09);
    EXPECT_EQ(m.timers[0].event_time(), 16u * 100);
    m.bus.write16(Machine::base(0) + 6, 0x01);
    EXPECT_EQ(m.timers[0].event_time(), 100u);
}

struct ByteWriteRow {
    uint32_t address;
    uint8_t value;
    uint32_t reads;
    uint16_t expected;
};

// Registers have no byte handler: a byte at either address replaces the whole register, zero-extended.
constexpr ByteWriteRow k_byte_rows[] = {
    {0x048181, 0x12, 0x048180, 0x0012}, {0x048180, 0x34, 0x048180, 0x0034},
    {0x048183, 0x56, 0x048182, 0x0056}, {0x048184, 0x78, 0x048184, 0x0078},
    {0x0481AD, 0x09, 0x0481AC, 0x0009}, {0x048187, 0xFF, 0x048186, 0x00FD},  // the preset bit is never kept
};

TEST(Timer16bitTest, ByteWritesReplaceTheRegister) {
    for (const ByteWriteRow& row : k_byte_rows) {
        SCOPED_TRACE(std::to_string(row.address));
        Machine m;
        for (int32_t c = 0; c < 6; ++c) {
            for (uint32_t offset = 0; offset < 6; offset += 2)
                m.bus.write16(Machine::base(c) + offset, 0xABCD);
        }
        m.bus.write8(row.address, row.value);
        EXPECT_EQ(m.bus.read16(row.reads), row.expected);
    }
}

TEST(Timer16bitTest, RunBitOwnsOnlyTheChannelsActiveBit) {
    Machine m;
    m.active_timers = 0x0F00;
    for (int32_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        m.bus.write8(Machine::base(c) + 6, 0x01);
        EXPECT_EQ(m.active_timers, 0x0F00u | 1u << c);
        m.bus.write8(Machine::base(c) + 6, 0x00);
        EXPECT_EQ(m.active_timers, 0x0F00u);
    }
}

TEST(Timer16bitTest, ResetRestoresPowerOnStateAndClearsOnlyItsBit) {
    Machine m;
    m.active_timers = 0x0F30;
    m.start(k_every_16, 5, 9, 3);
    m.timers[0].catch_up(5000);
    m.timers[0].reset();
    EXPECT_EQ(m.timers[0].state, Timer16bit::State{});
    EXPECT_EQ(m.active_timers, 0x0F30u);
}

struct Config {
    const char* name;
    uint8_t select;
    uint16_t a;
    uint16_t b;
    uint16_t counter;
};

constexpr Config k_configs[] = {
    {"wrap, A below B", k_every_cycle, 10, 20, 0},        {"wrap, A equal to B", k_every_cycle, 20, 20, 3},
    {"wrap, A above B", k_every_16, 500, 300, 0},         {"wrap, no A", k_every_16, 0, 300, 5},
    {"free running with A", k_every_cycle, 5, 0, 0xFFF0},
};

constexpr uint64_t k_step_sizes[] = {1, 2, 7, 16, 17, 20, 21, 22, 1000, 65536, 65537, 150000};
constexpr uint64_t k_end = 150000;

// The counter after n counts and the set of compares reached do not depend on how the interval is cut.
// How often a flag is raised does: wrap mode raises each compare at most once per catch-up.
TEST(Timer16bitTest, ServiceSpacingDoesNotChangeTheOutcome) {
    for (const Config& config : k_configs) {
        Machine jump;
        jump.start(config.select, config.a, config.b, config.counter);
        jump.timers[0].catch_up(k_end);
        ASSERT_NE(jump.bus.read16(k_flags), 0) << config.name;
        for (uint64_t step : k_step_sizes) {
            SCOPED_TRACE(std::string(config.name) + ", step " + std::to_string(step));
            Machine m;
            m.start(config.select, config.a, config.b, config.counter);
            for (uint64_t t = 0; t < k_end;) {
                t = std::min(t + step, k_end);
                m.timers[0].catch_up(t);
            }
            EXPECT_EQ(m.timers[0].state, jump.timers[0].state);
            EXPECT_EQ(m.bus.read16(k_flags), jump.bus.read16(k_flags));
        }
    }
}

}  // namespace
}  // namespace vantle

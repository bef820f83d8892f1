/*
 * Checks how the base clock and the divider in the clock option give the CPU clock, how timer
 * inputs turn into tick periods in CPU cycles, and which register writes move the change counter.
 * The tests work on fresh fixtures, write registers over the bus or set the base clock, then read
 * back frequency, registers and counter. The counter is compared with a value sampled beforehand,
 * so its starting value does not matter.
 */
#include "peripherals/clock_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bus/bus.h"

namespace vantle {
namespace {

// The clock control on a real bus.
struct Fixture {
    Fixture() { clock.attach(bus); }
    Bus bus{0x40000, 0x80000};
    ClockControl clock;
};

// The shift is the option's top two bits: 0xC0 gives 3, so 24 MHz becomes 3 MHz. The 0x3F row
// shows that the low six bits leave the clock alone.
TEST(ClockControlTest, CpuClockIsTheBaseShiftedByTheOptionsDivider) {
    struct Row {
        bool base_is_24mhz;
        uint8_t option;
        uint32_t hz;
    };
    const Row rows[] = {
        {true, 0x00, 24000000}, {false, 0x00, 48000000}, {false, 0x40, 24000000},
        {true, 0xC0, 3000000},  {false, 0x80, 12000000}, {true, 0x3F, 24000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.option));
        Fixture f;
        f.clock.state.base_is_24mhz = row.base_is_24mhz;
        f.bus.write8(ClockControl::k_clock_option, row.option);
        EXPECT_EQ(f.clock.cpu_clock_hz(), row.hz);
    }
}

// Bits 6-7 of the clock option divide the CPU clock; the high byte of its halfword holds nothing.
TEST(ClockControlTest, ClockOptionDividesTheCpuClock) {
    Fixture f;
    // The fixture starts on the 24 MHz base, so 0x45 halves it to 12 MHz and 0xC1 divides it by
    // eight.
    const std::pair<uint8_t, uint32_t> steps[] = {{0x04, 24000000}, {0x45, 12000000}, {0xC1, 3000000}};
    for (const auto& [option, hz] : steps) {
        f.bus.write8(ClockControl::k_clock_option, option);
        EXPECT_EQ(f.clock.cpu_clock_hz(), hz);
    }
    f.bus.write8(ClockControl::k_clock_option + 1, 0x00);
    EXPECT_EQ(f.bus.read16(ClockControl::k_clock_option), 0x00C1);
}

// Setting the base that is already in force is not a change. Switching to 48 MHz is one, and with
// option 0x40 the CPU clock becomes 48 / 2 = 24 MHz.
TEST(ClockControlTest, BaseClockChangeFromThePortsCountsOnce) {
    Fixture f;
    f.bus.write8(ClockControl::k_clock_option, 0x40);
    const uint32_t before = f.clock.change_counter();
    f.clock.set_base_clock(true);
    EXPECT_EQ(f.clock.change_counter(), before);
    f.clock.set_base_clock(false);
    EXPECT_EQ(f.clock.cpu_clock_hz(), 24000000u);
    EXPECT_EQ(f.clock.change_counter(), before + 1);
}

// Every register access that stores a byte, or a byte write the register ignores, counts as a change;
// a halfword handler's ignored odd-address call does not.
TEST(ClockControlTest, RegistersStoreTheirBytesAndCountChanges) {
    struct Row {
        const char* name;
        bool halfword;
        uint32_t address;
        uint16_t value;
        uint32_t read_at;
        uint16_t read;
        uint32_t changes;
    };
    // An odd address is the high byte of its halfword, so 0x5A written to 0x040145 reads back as
    // 0x5A00 at 0x040144. A halfword write that reaches two byte registers counts twice, even when
    // one byte is zero as in 0x8F00.
    const Row rows[] = {
        {"control 0, halfword", true, 0x040140, 0xABCD, 0x040140, 0x00CD, 1},
        {"control 0, high byte ignored", false, 0x040141, 0xAB, 0x040140, 0x0000, 0},
        {"control 5, halfword", true, 0x040144, 0xABCD, 0x040144, 0xAB00, 1},
        {"control 5, byte", false, 0x040145, 0x5A, 0x040144, 0x5A00, 1},
        {"control 5, even byte ignored but counted", false, 0x040144, 0xFF, 0x040144, 0x0000, 1},
        {"8-bit direct and 16-bit timer 0", true, 0x040146, 0x1234, 0x040146, 0x1234, 2},
        {"16-bit timer 1 select, byte", false, 0x040148, 0x0B, 0x040148, 0x000B, 1},
        {"16-bit timer 4 select, byte", false, 0x04014B, 0x0D, 0x04014A, 0x0D00, 1},
        {"8-bit timers 0/1", true, 0x04014C, 0x8F00, 0x04014C, 0x8F00, 2},
        {"8-bit timers 2/3", true, 0x04014E, 0x0C9A, 0x04014E, 0x009A, 1},
        {"8-bit timers 2/3, high byte ignored", false, 0x04014F, 0x12, 0x04014E, 0x0000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const uint32_t before = f.clock.change_counter();
        if (row.halfword)
            f.bus.write16(row.address, row.value);
        else
            f.bus.write8(row.address, static_cast<uint8_t>(row.value));
        EXPECT_EQ(f.bus.read16(row.read_at), row.read);
        EXPECT_EQ(f.clock.change_counter() - before, row.changes);
    }
}

// The input is the base clock, not the CPU clock, divided by the table entry and truncated. Bits
// 0-2 of the nibble pick the entry and bit 3 must be set, or the period is 0. On the 48 MHz base,
// 48000000 / 4096 gives 11718, and 48000000 / 11718 rounds up to 4097 cycles.
TEST(ClockControlTest, TickPeriodIsTheCeilingOfTheCpuClockOverThePrescaledInput) {
    constexpr DivisionTable k_timer0{1, 2, 4, 8, 16, 64, 128, 256};
    constexpr DivisionTable k_timer1{32, 64, 128, 256, 512, 1024, 2048, 4096};
    struct Row {
        bool base_is_24mhz;
        uint8_t option;
        uint32_t nibble;
        const DivisionTable& table;
        uint64_t period;
    };
    const Row rows[] = {
        {false, 0x00, 0xC, k_timer0, 16},   {false, 0x00, 0xF, k_timer1, 4097},
        {false, 0x00, 0x7, k_timer1, 0},    {true, 0x00, 0xF, k_timer0, 256},
        {true, 0x40, 0xF, k_timer0, 128},   {true, 0xC0, 0x8, k_timer0, 1},
        {false, 0x40, 0xF, k_timer1, 2049},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nibble);
        Fixture f;
        f.clock.state.base_is_24mhz = row.base_is_24mhz;
        f.bus.write8(ClockControl::k_clock_option, row.option);
        EXPECT_EQ(f.clock.tick_period(row.nibble, row.table), row.period);
    }
}

TEST(ClockControlTest, ResetClearsTheRegistersAndCountsAsAChange) {
    Fixture f;
    f.clock.set_base_clock(false);
    f.bus.write8(ClockControl::k_clock_option, 0xC0);
    f.bus.write16(0x04014C, 0x8F8F);
    const uint32_t before = f.clock.change_counter();
    f.clock.reset();
    // Before the reset the clock is 48 MHz / 8 = 6 MHz, so reading 24 MHz needs both the base and
    // the divider restored.
    EXPECT_EQ(f.clock.cpu_clock_hz(), 24000000u);
    EXPECT_TRUE(f.clock.state.base_is_24mhz);
    EXPECT_EQ(f.bus.read16(0x04014C), 0u);
    EXPECT_NE(f.clock.change_counter(), before);
}

}  // namespace
}  // namespace vantle

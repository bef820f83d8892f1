#include "peripherals/watchdog_timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bus/bus.h"
#include "peripherals/clock_control.h"

namespace vantle {
namespace {

using Requests = std::vector<std::pair<int32_t, int32_t>>;

// A watchdog on a real bus whose CPU side records the interrupts it is asked to enter.
struct Fixture {
    Fixture() {
        clock.attach(bus);
        wdt.attach(bus, clock, [this](int32_t vector, int32_t level) { nmis.emplace_back(vector, level); });
    }
    Bus bus{0x40000, 0x80000};
    ClockControl clock;
    WatchdogTimer wdt;
    Requests nmis;
};

struct ClockRow {
    bool base_24mhz;
    uint8_t clock_option;
    uint64_t period;  // one millisecond of CPU time
};

constexpr ClockRow k_clock_rows[] = {
    {true, 0x00, 24000},
    {false, 0x00, 48000},
    {true, 0xC0, 3000},
};

// After a long disabled stretch the first NMI comes one period after the last step, and a late step
// delivers one NMI however many periods it covers.
TEST(WatchdogTimerTest, DeliversOneNmiPerDeadlineOneMillisecondApart) {
    for (const ClockRow& row : k_clock_rows) {
        SCOPED_TRACE(row.period);
        Fixture f;
        f.clock.set_base_clock(row.base_24mhz);
        f.bus.write16(0x040180, row.clock_option);
        const uint64_t p = row.period;
        constexpr uint64_t last = 7'000'000'123;
        f.wdt.step(0);
        f.wdt.step(last);
        f.bus.write8(0x040171, 0x02);
        ASSERT_TRUE(f.wdt.enabled());

        f.wdt.step(last + p - 1);
        EXPECT_TRUE(f.nmis.empty());
        EXPECT_EQ(f.wdt.deadline(), last + p);
        f.wdt.step(last + p);
        EXPECT_EQ(f.nmis, (Requests{{7, 0}}));
        EXPECT_EQ(f.wdt.deadline(), last + 2 * p);
        f.wdt.step(last + 5 * p + 3);
        EXPECT_EQ(f.nmis, (Requests{{7, 0}, {7, 0}}));
        EXPECT_EQ(f.wdt.deadline(), last + 6 * p + 3);
    }
}

TEST(WatchdogTimerTest, RegisterWritesNeitherPostponeNorFire) {
    Fixture f;
    f.wdt.step(1000);
    f.bus.write16(0x040170, 0xFDFF);
    EXPECT_FALSE(f.wdt.enabled());
    EXPECT_EQ(f.bus.read16(0x040170), 0xFDFF);
    f.bus.write8(0x040171, 0x02);
    f.bus.write8(0x040170, 0x5A);
    EXPECT_TRUE(f.wdt.enabled());
    EXPECT_EQ(f.bus.read16(0x040170), 0x025A);

    f.wdt.step(20'000);
    f.bus.write16(0x040170, 0x0200);
    EXPECT_EQ(f.wdt.deadline(), 25'000u);
    f.wdt.step(25'000);
    EXPECT_EQ(f.nmis.size(), 1u);

    f.bus.write16(0x040170, 0x0000);
    f.wdt.step(1'000'000);
    EXPECT_EQ(f.nmis.size(), 1u);
}

TEST(WatchdogTimerTest, ResetClearsRegistersAndDeadline) {
    Fixture f;
    f.bus.write16(0x040170, 0xFFFF);
    f.wdt.step(123'456);
    f.wdt.reset();
    EXPECT_EQ(f.wdt.state, WatchdogTimer{}.state);
    EXPECT_FALSE(f.wdt.enabled());
    EXPECT_EQ(f.bus.read16(0x040170), 0x0000);
}

}  // namespace
}  // namespace vantle

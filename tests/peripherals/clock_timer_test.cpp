/*
 * Checks the conversion of calendar dates to seconds since 2000, then the clock timer that shows
 * this time through registers on the bus. A fixture wires the timer to a real bus and a host clock
 * that stands still until a test moves it, so two things can be driven apart: the host value moves
 * the time of day, and the cycle given to step moves the divider. Register behaviour is told as
 * tables of steps, which one loop plays, each table on a fresh fixture. The other timer tests call
 * the timer directly to tie its divider to the CPU clock and its reset to the power-on state.
 */
#include "peripherals/clock_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bus/bus.h"
#include "peripherals/calendar.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {
namespace {

using std::chrono::sys_days;

constexpr int64_t k_day = 86400;
constexpr sys_days k_epoch{std::chrono::year{2000} / 1 / 1};

// Days count from zero at 2000-01-01, so at(1, 3, 4, 5) is 03:04:05 on 2 January: 86400 + 10800 +
// 240 + 5 = 97445.
constexpr int64_t at(int64_t days, int64_t hour, int64_t minute, int64_t second) {
    return days * k_day + hour * 3600 + minute * 60 + second;
}

// 2003-09-14 21:07:42: day 1352 = 0x0548.
constexpr int64_t k_base_time = at(1352, 21, 7, 42);

// Goes the opposite way to seconds_since_2000 and leaves the date to the standard calendar, so the
// expected values do not come from the code under test. It needs zero or more seconds: integer
// division rounds toward zero, so a negative count would land on the wrong day with a negative
// time.
CalendarTime to_calendar(int64_t seconds) {
    const std::chrono::year_month_day date{k_epoch + std::chrono::days{seconds / k_day}};
    const int64_t s = seconds % k_day;
    // The month and day types convert only to unsigned, and only explicitly, hence the double
    // casts below.
    return {static_cast<int32_t>(date.year()),
            static_cast<int32_t>(static_cast<unsigned>(date.month())),
            static_cast<int32_t>(static_cast<unsigned>(date.day())),
            static_cast<int32_t>(s / 3600),
            static_cast<int32_t>(s / 60 % 60),
            static_cast<int32_t>(s % 60)};
}

TEST(CalendarTest, CountsEveryDayFrom2000To2099) {
    for (sys_days day = k_epoch; day < sys_days{std::chrono::year{2100} / 1 / 1};
         day += std::chrono::days{1}) {
        // Two seconds before midnight no time field is zero and no two are equal, so a dropped or
        // swapped field fails as well as a wrong day. The ASSERT stops at the first bad day
        // instead of reporting up to 36525 of them.
        const CalendarTime t = to_calendar((day - k_epoch).count() * k_day + at(0, 23, 59, 58));
        ASSERT_EQ(seconds_since_2000(t), (day - k_epoch).count() * k_day + at(0, 23, 59, 58))
            << t.year << '-' << t.month << '-' << t.day;
    }
}

struct DateRow {
    CalendarTime host;
    int64_t seconds;
};

// The century has 36525 days, 25 of them leap days, so 2099 starts at 36525 - 365 = 36160. With
// the year held at 2099, 1 March is 31 + 28 = 59 days into the year; held at 2000 it is 60,
// because 29 February counts.
constexpr DateRow k_date_rows[] = {
    {{2000, 1, 1, 0, 0, 0}, 0},
    {{2000, 1, 2, 3, 4, 5}, at(1, 3, 4, 5)},
    {{2000, 3, 1, 0, 0, 0}, at(60, 0, 0, 0)},
    {{2001, 1, 1, 0, 0, 0}, at(366, 0, 0, 0)},
    {{2099, 12, 31, 23, 59, 59}, at(36525, 0, 0, 0) - 1},
    // Later years read as 2099, a common year.
    {{2100, 1, 1, 0, 0, 0}, at(36160, 0, 0, 0)},
    {{2100, 3, 1, 0, 0, 0}, at(36160 + 59, 0, 0, 0)},
    {{2150, 6, 15, 12, 34, 56}, at(36160 + 165, 12, 34, 56)},
    // Earlier years read as 2000, a leap year.
    {{1995, 3, 1, 0, 0, 0}, at(60, 0, 0, 0)},
    {{1999, 12, 31, 1, 0, 0}, at(365, 1, 0, 0)},
};

TEST(CalendarTest, ClampsTheYearAndKeepsMonthAndDay) {
    for (const DateRow& row : k_date_rows) {
        SCOPED_TRACE(testing::Message() << row.host.year << '-' << row.host.month << '-' << row.host.day);
        EXPECT_EQ(seconds_since_2000(row.host), row.seconds);
    }
}

// The host's local time is its UTC time moved by the zone's offset, at most 14 hours away; a failed
// conversion would read as 2000-01-01.
TEST(CalendarTest, HostLocalTimeIsTheHostsClock) {
    const int64_t utc = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                         std::chrono::sys_seconds{k_epoch})
                            .count();
    // The extra minute leaves room for the time that passes between the two clock readings.
    EXPECT_NEAR(seconds_since_2000(host_local_time()), utc, 14 * 3600 + 60);
}

// A clock timer on a real bus whose host clock is `host`, in seconds since 2000.
struct Fixture {
    // The two host callbacks capture this, so a fixture must stay where it was built and not be
    // copied or moved. Members are initialised before this body runs, so host already holds
    // k_base_time when the timer is attached.
    Fixture() {
        clock.attach(bus);
        rtc.calendar = [this] { return to_calendar(host); };
        rtc.second = [this] { return host; };
        rtc.attach(bus, intc, clock);
    }
    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    ClockControl clock;
    ClockTimer rtc;
    int64_t host = k_base_time;
};

// 24,000,000 cycles a second over 256 divider steps a second.
constexpr uint64_t k_period_24mhz = 93750;

// `host` sets the host clock and services the clock timer at the cycle of the last `step`.
enum class Op { host, write16, write8, step, expect16, expect_next_tick };

// What `a` means depends on the operation. `b` is the value to write or to expect, and is left at
// 0 by the operations that have no use for it.
struct Step {
    Op op;
    int64_t a;  // address, host time or cycle
    int64_t b = 0;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// 0x040154 holds the seconds, 0x040155 the minutes, 0x040156 the hours, 0x040157 and 0x040158 the
// low and high byte of the day count. A halfword has the lower address in its low byte, so day
// 0x0548 at 21:07:42 reads 0x072A, 0x4815, 0x0005. Writing 0x0200 to 0x040150 holds the time and
// 0x0100 commits the setting registers. A commit starts at second 0: a hold at 21:07:42 comes back
// as 0x0700, and 65 host seconds after a commit of 02:03 the clock shows 02:04:05, read as 0x0405.
const std::vector<Scenario> k_scenarios = {
    {"with no writes the time registers show the host time",
     {{Op::expect16, 0x040154, 0x072A},
      {Op::expect16, 0x040156, 0x4815},
      {Op::expect16, 0x040158, 0x0005},
      {Op::host, at(0x1234, 5, 6, 7)},
      {Op::expect16, 0x040154, 0x0607},
      {Op::expect16, 0x040156, 0x3405},
      {Op::expect16, 0x040158, 0x0012}}},
    {"hold, set 1 day 02:03, commit: the clock runs on from there and the divider restarts",
     {{Op::step, 3 * k_period_24mhz},
      {Op::expect16, 0x040152, 0x0300},
      {Op::write16, 0x040150, 0x0200},
      {Op::write16, 0x040154, 0x0300},
      {Op::write16, 0x040156, 0x0102},
      {Op::write16, 0x040158, 0x0000},
      {Op::write16, 0x040150, 0x0100},
      {Op::expect16, 0x040154, 0x0300},
      {Op::expect16, 0x040156, 0x0102},
      {Op::expect16, 0x040158, 0x0000},
      {Op::expect16, 0x040152, 0x0000},
      {Op::host, k_base_time + 65},
      {Op::expect16, 0x040154, 0x0405},
      {Op::host, k_base_time + k_day},
      {Op::expect16, 0x040156, 0x0202}}},
    {"while held the time and the divider stand still; clearing the hold alone frees only the divider",
     {{Op::write16, 0x040150, 0x0200},
      {Op::host, k_base_time + 3600},
      {Op::step, 10 * k_period_24mhz},
      {Op::expect16, 0x040156, 0x4815},
      {Op::expect16, 0x040152, 0x0000},
      {Op::expect_next_tick, 10 * k_period_24mhz + 1},
      {Op::write16, 0x040150, 0x0000},
      {Op::host, k_base_time + 7200},
      {Op::step, 10 * k_period_24mhz + 1},
      {Op::expect16, 0x040154, 0x072A},
      {Op::expect16, 0x040156, 0x4815},
      {Op::expect16, 0x040152, 0x0100},
      {Op::expect_next_tick, 11 * k_period_24mhz + 1}}},
    {"a hold after the hold bit was cleared without a commit freezes the time anew",
     {{Op::write16, 0x040150, 0x0200},
      {Op::host, k_base_time + 3600},
      {Op::write16, 0x040150, 0x0000},
      {Op::host, k_base_time + 7200},
      {Op::expect16, 0x040156, 0x4815},
      {Op::write16, 0x040150, 0x0200},
      {Op::expect16, 0x040156, 0x4817}}},
    {"a second hold keeps the time of the first and reloads the setting registers from it",
     {{Op::write16, 0x040150, 0x0200},
      {Op::host, k_base_time + 7200},
      {Op::write16, 0x040154, 0x3B00},
      {Op::write16, 0x040150, 0x0200},
      {Op::write16, 0x040150, 0x0100},
      {Op::expect16, 0x040154, 0x0700},
      {Op::expect16, 0x040156, 0x4815}}},
    {"a commit with the hold bit still set commits the held time",
     {{Op::write16, 0x040150, 0x0200},
      {Op::write16, 0x040154, 0x3B00},
      {Op::host, k_base_time + 7200},
      {Op::write16, 0x040150, 0x0300},
      {Op::expect16, 0x040154, 0x0700},
      {Op::host, k_base_time + 7260},
      {Op::expect16, 0x040154, 0x0800}}},
    {"the registers show the day count modulo 65536",
     {{Op::write16, 0x040150, 0x0200},
      {Op::write16, 0x040154, 0x3B00},
      {Op::write16, 0x040156, 0xFF17},
      {Op::write16, 0x040158, 0x00FF},
      {Op::write16, 0x040150, 0x0100},
      {Op::host, k_base_time + 60},
      {Op::expect16, 0x040154, 0x0000},
      {Op::expect16, 0x040156, 0x0000},
      {Op::expect16, 0x040158, 0x0000}}},
    {"a commit that leaves the time as it was still restarts the divider",
     {{Op::host, k_base_time - 42},
      {Op::step, 3 * k_period_24mhz},
      {Op::expect16, 0x040152, 0x0300},
      {Op::write16, 0x040150, 0x0200},
      {Op::write16, 0x040150, 0x0100},
      {Op::expect16, 0x040150, 0x0100},
      {Op::expect16, 0x040152, 0x0000},
      {Op::expect16, 0x040154, 0x0700}}},
    {"a commit without a hold changes nothing",
     {{Op::write16, 0x040156, 0x0102}, {Op::write16, 0x040150, 0x0100}, {Op::expect16, 0x040156, 0x4815}}},
    {"byte writes reach the control and setting registers by address",
     {{Op::write8, 0x040151, 0x02},
      {Op::write8, 0x040150, 0x00},
      {Op::expect16, 0x040150, 0x0200},
      {Op::write8, 0x040155, 0x03},
      {Op::write8, 0x040154, 0x3B},
      {Op::write8, 0x040156, 0x02},
      {Op::write8, 0x040157, 0x01},
      {Op::write8, 0x040158, 0x01},
      {Op::write8, 0x040159, 0xA5},
      {Op::write8, 0x040151, 0x01},
      {Op::expect16, 0x040154, 0x0300},
      {Op::expect16, 0x040156, 0x0102},
      {Op::expect16, 0x040158, 0xA501}}},
    {"storage bytes read back; the divider ignores writes",
     {{Op::write16, 0x040152, 0xFF5A},
      {Op::expect16, 0x040152, 0x005A},
      {Op::write8, 0x040153, 0x77},
      {Op::write8, 0x040152, 0x33},
      {Op::expect16, 0x040152, 0x0033},
      {Op::write16, 0x04015A, 0xBEEF},
      {Op::write8, 0x04015B, 0x12},
      {Op::expect16, 0x04015A, 0x12EF},
      {Op::write16, 0x040158, 0xC300},
      {Op::expect16, 0x040158, 0xC305}}},
};

TEST(ClockTimerTest, Scenarios) {
    for (const Scenario& scenario : k_scenarios) {
        SCOPED_TRACE(scenario.name);
        Fixture f;
        uint64_t t = 0;
        for (const Step& step : scenario.steps) {
            // Computed for every operation but used only by those that touch the bus; for a host
            // time or a cycle the value has no meaning.
            const auto address = static_cast<uint32_t>(step.a);
            switch (step.op) {
                case Op::host:
                    f.host = step.a;
                    // The cycle is the same as before, so the timer sees the new host time without
                    // any divider step falling due.
                    f.rtc.step(t);
                    break;
                case Op::write16: f.bus.write16(address, static_cast<uint16_t>(step.b)); break;
                case Op::write8: f.bus.write8(address, static_cast<uint8_t>(step.b)); break;
                case Op::step:
                    t = static_cast<uint64_t>(step.a);
                    f.rtc.step(t);
                    break;
                case Op::expect16: EXPECT_EQ(f.bus.read16(address), step.b) << std::hex << address; break;
                // While the clock is held, the next tick is one cycle after the last service:
                // 937,501 after a step to 937,500. Once the hold is cleared, the step at 937,501
                // counts, and the following tick is a full period later, at 1,031,251.
                case Op::expect_next_tick: EXPECT_EQ(f.rtc.next_tick(), static_cast<uint64_t>(step.a)); break;
            }
        }
    }
}

struct ClockRow {
    bool base_24mhz;
    uint8_t clock_option;
    uint64_t period;  // CPU cycles per divider step: 1/256 s
};

// The base is 24 or 48 MHz; option 0x40 halves it and 0xC0 divides it by 8. The last row is
// 3,000,000 / 256 = 11718.75, cut down to whole cycles.
constexpr ClockRow k_clock_rows[] = {
    {true, 0x00, 93750},
    {false, 0x00, 187500},
    {false, 0x40, 93750},
    {true, 0xC0, 11718},
};

TEST(ClockTimerTest, DividerStepsAt256HzOfCpuTime) {
    for (const ClockRow& row : k_clock_rows) {
        SCOPED_TRACE(row.period);
        Fixture f;
        f.clock.set_base_clock(row.base_24mhz);
        f.bus.write16(0x040180, row.clock_option);
        // The reset comes after the clock is set up, so that the first tick is expected one period
        // of this row after cycle 0.
        f.rtc.reset();
        const uint64_t p = row.period;
        EXPECT_EQ(f.rtc.next_tick(), p);
        // One cycle short of the period must not move the divider, and the period itself must.
        f.rtc.step(p - 1);
        EXPECT_EQ(f.rtc.state.divider, 0);
        f.rtc.step(p);
        EXPECT_EQ(f.rtc.state.divider, 1);
        EXPECT_EQ(f.rtc.next_tick(), 2 * p);
        // 256 steps due at once wrap the divider back to where it was.
        f.rtc.step(257 * p + p / 2);
        // The ticks at 2p up to 257p are 256 steps, and 1 + 256 is 1 again modulo 256. The half
        // period left over must not shift the phase, so the next tick stays on a multiple of p.
        EXPECT_EQ(f.rtc.state.divider, 1);
        EXPECT_EQ(f.rtc.next_tick(), 258 * p);
    }
}

TEST(ClockTimerTest, DividerDoesNotDependOnHowOftenItIsStepped) {
    // Exactly 32 periods of 93750 cycles, so the last step lands on a tick and has to count it.
    constexpr uint64_t end = 3'000'000;
    Fixture jump;
    jump.rtc.step(end);
    // The strides cover every cycle, steps that drift across the ticks, steps that hit each tick
    // exactly, and steps of 250,000 that pass two or three ticks at once.
    for (const uint64_t stride :
         {uint64_t{1}, uint64_t{777}, k_period_24mhz - 1, k_period_24mhz, uint64_t{250'000}}) {
        SCOPED_TRACE(stride);
        Fixture f;
        for (uint64_t t = stride; t < end; t += stride)
            f.rtc.step(t);
        // The loop stops short of the end, at 2,999,997 for a stride of 777, so this step brings
        // every run to the same cycle before the states are compared.
        f.rtc.step(end);
        EXPECT_EQ(f.rtc.state, jump.rtc.state);
    }
    EXPECT_EQ(jump.rtc.state.divider, end / k_period_24mhz);
}

TEST(ClockTimerTest, ResetRestoresThePowerOnState) {
    Fixture fresh;
    EXPECT_EQ(fresh.bus.read16(0x040150), 0x0100);
    EXPECT_EQ(fresh.rtc.next_tick(), k_period_24mhz);

    // This timer is moved away from power-on in several ways: a committed time, storage bytes,
    // another base clock, an advanced divider and, last, a hold still in force.
    Fixture f;
    f.bus.write16(0x040150, 0x0200);
    f.bus.write16(0x040156, 0x0102);
    f.bus.write16(0x040150, 0x0100);
    f.bus.write16(0x04015A, 0xBEEF);
    f.bus.write16(0x040152, 0x00AA);
    f.clock.set_base_clock(false);
    f.rtc.step(5'000'000);
    f.bus.write16(0x040150, 0x0200);
    // The clock control goes back first, because the timer's period follows the CPU clock and the
    // fresh timer it is compared with runs from 24 MHz.
    f.clock.reset();
    f.rtc.reset();
    EXPECT_EQ(f.rtc.state, fresh.rtc.state);
    // The host clock never moved, so second 42 shows again only if both the commit and the hold
    // are gone; the committed time alone would read 0x0700.
    EXPECT_EQ(f.bus.read16(0x040154), 0x072A);
}

}  // namespace
}  // namespace vantle

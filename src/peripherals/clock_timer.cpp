/*
 * Keeps the clock's register bytes ready in one block, so that a read needs no time calculation.
 * step() refreshes the host time, moves the divider along the CPU cycle count and rebuilds the
 * block; register writes change the state and rebuild it only where a shown byte may differ. To
 * set the time a guest writes the hold bit, then minutes, hours and days, then the commit bit. The
 * hold loads the set fields from the time it froze, so values written before it are lost and
 * fields left alone keep the held time.
 */
#include "peripherals/clock_timer.h"

#include <array>

#include "bus/bus.h"
#include "peripherals/clock_control.h"

namespace vantle {

namespace {

// Starts at 0x040151 while the byte block starts at 0x040150, so an entry's index is one below its
// byte's.
constexpr std::array<IoRegister, 11> k_registers{{
    {0x040151, 1, "clock timer control",
     "bit 0 commit the time set, bit 1 hold the time shown; the seconds restart at a commit"},
    {0x040152, 1, "clock timer spare", "stored only"},
    {0x040153, 1, "1/256-second divider", "counts 256 a second while not held; read only"},
    {0x040154, 1, "seconds", "the seconds shown; read only"},
    {0x040155, 1, "minutes", "the minutes shown; a write sets the minutes of the next commit"},
    {0x040156, 1, "hours", "the hours shown; a write sets the hours of the next commit"},
    {0x040157, 1, "days low", "bits 0-7 of the days shown and of the next commit's"},
    {0x040158, 1, "days high", "bits 8-15 of the days shown and of the next commit's"},
    {0x040159, 1, "clock timer spare", "stored only"},
    {0x04015A, 1, "clock timer spare", "stored only"},
    {0x04015B, 1, "clock timer spare", "stored only"},
}};

uint16_t with_low(uint16_t value, uint8_t low) {
    return static_cast<uint16_t>((value & 0xFF00) | low);
}

// Replaces one half of the day count and keeps the other: 0x1234 with high byte 0xAB gives 0xAB34.
uint16_t with_high(uint16_t value, uint8_t high) {
    return static_cast<uint16_t>((value & 0x00FF) | high << 8);
}

}  // namespace

std::span<const IoRegister> ClockTimer::registers() {
    return k_registers;
}

void ClockTimer::attach(Bus& bus, InterruptController&, const ClockControl& clock) {
    clock_ = &clock;
    // Needs clock_ set first, since period() reads through it.
    state.next_tick = period();
    read_host_clock();
    show();

    // Every register reads as its bytes, and no write touches the cycles: holding and committing use the
    // host time of the last service.
    const auto add = [&](uint32_t address, IoWrite write) {
        bus.register_io(address, untimed(plain_register(bytes_.data() + (address - k_base), write)));
    };
    // Control in the high byte: bit 0 commit, bit 1 hold.
    add(0x040150, [this](uint16_t value, uint16_t mask) {
        if ((mask & k_high_byte) != 0) write_control(static_cast<uint8_t>(value >> 8));
    });
    // Low byte stored only; high byte the read-only 1/256-second divider.
    add(0x040152, [this](uint16_t value, uint16_t mask) {
        if ((mask & k_low_byte) == 0) return;
        state.spare[0] = static_cast<uint8_t>(value);
        show();
    });
    // Seconds and minutes; only the minutes can be set.
    add(0x040154, [this](uint16_t value, uint16_t mask) {
        // No show() here: reads keep giving the minutes shown until a commit takes the new ones.
        if ((mask & k_high_byte) != 0) state.set_minutes = static_cast<uint8_t>(value >> 8);
    });
    // Hours and the low byte of the day count.
    add(0x040156, [this](uint16_t value, uint16_t mask) {
        for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) {
            if (lane == 0)
                state.set_hours = byte;
            else
                state.set_days = with_low(state.set_days, byte);
        });
    });
    // High byte of the day count; the byte above it is stored only.
    add(0x040158, [this](uint16_t value, uint16_t mask) {
        for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) {
            if (lane == 0)
                state.set_days = with_high(state.set_days, byte);
            else
                state.spare[1] = byte;
        });
        show();
    });
    // Stored only.
    add(0x04015A, [this](uint16_t value, uint16_t mask) {
        for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) { state.spare[2 + lane] = byte; });
        show();
    });
}

void ClockTimer::reset() {
    // Drops the guest's offset and any hold, so the clock shows plain host time again. The cached
    // host second survives, so a reset within the same second does not read the calendar again.
    state = State{.next_tick = period()};
    read_host_clock();
    show();
}

// CPU cycles per divider step, rounded down: 93750 at 24 MHz, 11718 at 3 MHz. Read afresh at each
// use, so a clock change takes effect after the step already scheduled.
uint64_t ClockTimer::period() const {
    return clock_->cpu_clock_hz() >> 8;
}

void ClockTimer::read_host_clock() {
    const int64_t now = second();
    // The cached second starts at INT64_MIN, so the first call reads the calendar.
    if (now != read_in_second_) {
        read_in_second_ = now;
        host_time_ = seconds_since_2000(calendar());
    }
}

// Example: 90061 seconds is day 1 with 3661 left over, which gives 01:01:01.
void ClockTimer::split(int64_t seconds) {
    split_seconds_ = seconds;
    const int64_t days = seconds / k_seconds_per_day;
    const int64_t s = seconds - days * k_seconds_per_day;
    split_ = {static_cast<uint32_t>(days), static_cast<uint8_t>(s / 3600), static_cast<uint8_t>(s / 60 % 60),
              static_cast<uint8_t>(s % 60)};
}

// The order is that of the addresses from k_base, and write_control patches the control and
// divider positions by index, so the two must stay in step. The first byte belongs to no register
// and stays 0.
void ClockTimer::show() {
    const TimeOfDay& time = time_of_day(shown_time());
    bytes_ = {0,
              state.control,
              state.spare[0],
              state.divider,
              time.second,
              time.minute,
              time.hour,
              static_cast<uint8_t>(time.days),
              static_cast<uint8_t>(time.days >> 8),
              state.spare[1],
              state.spare[2],
              state.spare[3]};
}

void ClockTimer::step(uint64_t t) {
    read_host_clock();
    if (t >= state.next_tick) {
        if ((state.control & k_hold) != 0) {
            // The divider stands still while held; come back on the next service.
            state.next_tick = t + 1;
        } else {
            const uint64_t p = period();
            // Catches up on every step due by `t` at once. With a period of 93750, next_tick 93750
            // and t 300000, n is 206250 / 93750 + 1 = 3, and next_tick becomes 375000, the first
            // step after t. The divider wraps at 256.
            const uint64_t n = (t - state.next_tick) / p + 1;
            state.next_tick += n * p;
            state.divider = static_cast<uint8_t>(state.divider + n);
        }
    }
    show();
}

}  // namespace vantle

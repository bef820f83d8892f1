#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "bus/io_register.h"
#include "peripherals/calendar.h"

namespace vantle {

class Bus;
class ClockControl;
class InterruptController;

// The real-time clock. Its time of day is the host's local time plus a guest-set offset; the host clock is
// read at each service, so the registers read as plain bytes between services, and a guest polling them
// still sees each second the host shows. Its 1/256-second divider runs on emulated CPU time and wakes a
// sleeping CPU.
class ClockTimer {
  public:
    static constexpr uint32_t k_base = 0x040150;  // the first register
    static constexpr int64_t k_seconds_per_day = 86400;
    // Control register 0x040151.
    static constexpr uint8_t k_commit = 1 << 0;
    static constexpr uint8_t k_hold = 1 << 1;

    struct State {
        uint8_t control = k_commit;
        std::array<uint8_t, 4> spare{};  // storage bytes 0x040152, 0x040159, 0x04015A, 0x04015B
        uint8_t divider = 0;
        uint64_t next_tick = 0;  // cycle of the next divider step
        // In the order of `TimeOfDay`'s, so that a hold copies hours and minutes in one move.
        uint8_t set_hours = 0;
        uint8_t set_minutes = 0;
        uint16_t set_days = 0;
        int64_t offset = 0;  // seconds added to the host time
        bool held = false;   // reads show held_time
        int64_t held_time = 0;
        bool operator==(const State&) const = default;
    };

    ClockTimer() = default;
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // The clock timer raises no interrupts; it takes the controller like every other timer.
    void attach(Bus& bus, InterruptController& intc, const ClockControl& clock);
    // Expects the clock control to be reset already: the first divider step is one period of its clock.
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    // A service: reads the host clock and steps the divider to `t`.
    void step(uint64_t t);
    uint64_t next_tick() const { return state.next_tick; }

    // The state with the host time the registers were last shown from and the bytes they show, which a
    // machine's snapshot keeps.
    struct Saved {
        State state;
        int64_t read_in_second;
        int64_t host_time;
        std::array<uint8_t, 12> bytes;
    };
    Saved save() const { return {state, read_in_second_, host_time_, bytes_}; }
    void restore(const Saved& saved) {
        state = saved.state;
        read_in_second_ = saved.read_in_second;
        host_time_ = saved.host_time;
        bytes_ = saved.bytes;
    }

    // Read when `second` changes, and only then: a service costs a clock read, not a local-time
    // conversion.
    CalendarSource calendar = host_local_time;
    std::function<int64_t()> second = host_second;
    State state;

    // A write of the control register's byte, 0x040151. A program that sets the time writes it again and
    // again: inline, so that the machine's CPU loop makes it without a call.
    void write_control(uint8_t value);

  private:
    struct TimeOfDay {
        uint32_t days;
        uint8_t hour;
        uint8_t minute;
        uint8_t second;
    };

    uint64_t period() const;
    void read_host_clock();
    // The registers' fields of `seconds`; a clock shows the same time for a whole second.
    const TimeOfDay& time_of_day(int64_t seconds) {
        if (seconds != split_seconds_) split(seconds);
        return split_;
    }
    // Kept out of line, so that the writes that find the time split already stay short.
    [[gnu::noinline]] void split(int64_t seconds);
    // The time the registers show: the held time, or the host's with the guest's offset.
    int64_t shown_time() const { return state.held ? state.held_time : host_time_ + state.offset; }
    // Sets the registers' bytes from the state, after a service or a write that changes what they show.
    void show();

    const ClockControl* clock_ = nullptr;
    // The host time last read, and the second it was read in.
    int64_t read_in_second_ = INT64_MIN;
    int64_t host_time_ = 0;
    // The time last split, and its fields.
    int64_t split_seconds_ = INT64_MIN;
    TimeOfDay split_{};
    // The bytes of the registers, from k_base, as reads answer them.
    std::array<uint8_t, 12> bytes_{};
    static constexpr std::size_t k_control_byte = 1;
    static constexpr std::size_t k_divider_byte = 3;
};

inline void ClockTimer::write_control(uint8_t value) {
    const bool was_held = (state.control & k_hold) != 0;
    state.control = value;
    bytes_[k_control_byte] = value;
    // A program that sets the time holds and commits again and again, mostly without changing the time
    // shown or the divider: then only the control byte changes. Only a hold that follows none and a
    // commit that follows a hold can change them, and one write makes at most one of the two.
    if ((value & k_hold) != 0) {
        // A hold that follows a hold keeps the time frozen by the first.
        bool changed = false;
        if (!was_held) {
            const int64_t now = host_time_ + state.offset;
            changed = state.held && state.held_time != now;
            state.held_time = now;
            state.held = true;
        }
        const TimeOfDay& time = time_of_day(state.held_time);
        state.set_hours = time.hour;
        state.set_minutes = time.minute;
        state.set_days = static_cast<uint16_t>(time.days);
        if (changed) show();
    }
    if ((value & k_commit) != 0 && was_held) {
        // The seconds restart from 0 at a commit, and the time shown is the time set.
        const int64_t shown = shown_time();
        const int64_t set = int64_t{state.set_days} * k_seconds_per_day + int64_t{state.set_hours} * 3600 +
                            int64_t{state.set_minutes} * 60;
        state.offset = set - host_time_;
        state.divider = 0;
        state.held = false;
        if (set != shown || bytes_[k_divider_byte] != 0) show();
    }
}

}  // namespace vantle

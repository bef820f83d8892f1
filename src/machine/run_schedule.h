#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "base/event_time.h"

namespace vantle {

template <typename C>
concept ScheduledCpu = requires(C& cpu, uint64_t& cycle_counter, uint64_t until) {
    cpu.run(cycle_counter, until);
    { cpu.halted() } -> std::convertible_to<bool>;
    { cpu.sleeping() } -> std::convertible_to<bool>;
    { cpu.stopped() } -> std::convertible_to<bool>;
    { cpu.interrupt_level() } -> std::convertible_to<int32_t>;
};

template <typename P>
concept ScheduledPeripherals = requires(P& peripherals, uint64_t t, int32_t level) {
    peripherals.advance(t);
    { peripherals.next_event() } -> std::convertible_to<uint64_t>;
    peripherals.intc.dispatch(level);
};

// Where the machine's time stands. `cycle_counter` and `next_service` carry over from frame to frame.
struct Schedule {
    uint64_t cycle_counter = 0;  // CPU cycles since load or reset
    uint64_t next_service = 0;   // cycle at which the peripherals are next serviced
    uint64_t frame_end = 0;
    uint64_t burst = 4000;        // peripheral service granularity in CPU cycles
    uint64_t limit = k_no_event;  // the run pauses before an instruction at or past this cycle
};

// Runs the machine from `cycle_counter` to `frame_end`. The CPU executes instruction by instruction; the
// peripherals are serviced (advanced, interrupts dispatched, next service chosen) at least `burst` and
// at most 4 × `burst` cycles apart, or as soon as the CPU halts. A halted CPU executes nothing: time
// jumps to the next peripheral event, or for a CPU asleep after slp to `sleep_wake_event()`, the only
// device that wakes it. A stopped CPU ends the run where it stands. A last instruction that overshoots
// `frame_end` keeps its cycles. A run that pauses at `limit` stops where the loop would run the CPU
// next, so that running on from there is the same as never having paused.
template <ScheduledCpu C, ScheduledPeripherals P, std::invocable WakeEvent>
void run_schedule(C& cpu, P& peripherals, const WakeEvent& sleep_wake_event, Schedule& s) {
    const uint64_t long_burst = 4 * s.burst;
    const auto service = [&] {
        peripherals.advance(s.cycle_counter);
        peripherals.intc.dispatch(cpu.interrupt_level());
        const uint64_t event = peripherals.next_event();
        const uint64_t latest = s.cycle_counter + long_burst;
        s.next_service =
            event == k_no_event ? latest : std::min(std::max(event, s.cycle_counter + s.burst), latest);
    };
    const auto skip_idle = [&] {
        // Past the frame's end the skip would move time backwards; the next frame skips instead.
        if (s.cycle_counter >= s.frame_end) return;
        uint64_t event = cpu.sleeping() ? uint64_t{sleep_wake_event()} : uint64_t{peripherals.next_event()};
        if (event == k_no_event) event = s.frame_end;
        s.cycle_counter = std::min(s.frame_end, std::max(event, s.cycle_counter + s.burst));
        service();
    };

    while (s.cycle_counter < s.frame_end && !cpu.stopped()) {
        if (!cpu.halted()) {
            if (s.cycle_counter >= s.limit) return;
            cpu.run(s.cycle_counter, std::min({s.next_service, s.frame_end, s.limit}));
            if (cpu.stopped()) return;
        }
        if (s.cycle_counter < s.next_service) {
            if (cpu.halted()) skip_idle();
            continue;
        }
        service();
        if (cpu.halted()) skip_idle();
    }
}

}  // namespace vantle

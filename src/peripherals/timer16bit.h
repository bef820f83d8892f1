#pragma once

#include <cstdint>
#include <span>

#include "base/event_time.h"
#include "bus/io_register.h"
#include "diag/machine_event.h"
#include "peripherals/active_bit.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

class Bus;

// A 16-bit up-counter with two compare registers. With compare B set the count runs 0..B and wraps;
// reaching B raises the compare-B interrupt and reaching A the compare-A interrupt. Counts are applied
// lazily when the peripherals catch up, and the cycle of the next interrupt is kept for the scheduler.
class Timer16bit {
  public:
    static constexpr uint32_t k_base = 0x048180;  // + 8 * channel: compare A, compare B, counter, control
    // Prescaler divisors of a selection nibble.
    static constexpr DivisionTable k_division_table{1, 2, 4, 16, 64, 256, 1024, 4096};

    // Everything a machine reset restores.
    struct State {
        uint16_t compare_a = 0;
        uint16_t compare_b = 0;  // 0: no wrap point, the count runs through 0xFFFF
        uint16_t counter = 0;
        uint8_t control = 0;      // bit 0 run, bit 3 high clock nibble; the preset bit 1 is never kept
        uint64_t next_count = 0;  // cycle of the next count-up
        uint64_t period = 0;      // cached prescaled tick period in CPU cycles; 0: clock disabled
        int64_t period_key = -1;  // the clock control's change_counter the cache belongs to; -1: none
        uint64_t event_time = k_no_event;  // cycle of the next interrupt

        bool operator==(const State&) const = default;
    };

    Timer16bit() = default;
    Timer16bit(const Timer16bit&) = delete;
    Timer16bit& operator=(const Timer16bit&) = delete;

    // `active_timers` is the aggregate's mask of running timers; this channel owns bit `channel`.
    void attach(int32_t channel, uint32_t& active_timers, Bus& bus, InterruptController& intc,
                const ClockControl& clock);
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    // Applies every count due up to cycle t; does nothing while stopped.
    void catch_up(uint64_t t);
    uint64_t event_time() const { return state.event_time; }  // k_no_event when none
    uint16_t compare_a() const { return state.compare_a; }
    bool running() const { return (state.control & 1) != 0; }

    State state;
    const EventTap* events = &k_no_events;

  private:
    void write_control(uint8_t value);
    void refresh_event_time();
    uint64_t tick_period();
    void count_wrapping(uint64_t n, uint64_t first, uint64_t period);
    void count_free_running(uint64_t n, uint64_t first, uint64_t period);
    // Raises `source`, which the `count`th of counts `period` apart from cycle `first` matched.
    void raise(IrqSource source, uint64_t first, uint64_t period, uint64_t count);
    IrqSource compare_b_source() const { return timer16_compare_b(channel_); }
    IrqSource compare_a_source() const { return timer16_compare_a(channel_); }

    int32_t channel_ = 0;
    ActiveBit active_;
    InterruptController* intc_ = nullptr;
    const ClockControl* clock_ = nullptr;
};

}  // namespace vantle

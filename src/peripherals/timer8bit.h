#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bus/io_register.h"
#include "diag/machine_event.h"
#include "peripherals/active_bit.h"
#include "peripherals/clock_control.h"

namespace vantle {

class Bus;
class InterruptController;

// An 8-bit down-counter with a reload value, clocked through its prescaler selection or directly by the
// CPU clock. Each underflow reloads the counter and raises the channel's interrupt. Counts are applied
// lazily, in closed form, whenever the peripherals catch up.
class Timer8bit {
  public:
    static constexpr uint32_t k_base = 0x040160;  // + 4 * channel: control and reload, then counter
    // Prescaler divisors of each channel's selection nibble.
    static constexpr std::array<DivisionTable, 4> k_division_tables{{
        {1, 2, 4, 8, 16, 64, 128, 256},
        {32, 64, 128, 256, 512, 1024, 2048, 4096},
        {2, 4, 8, 16, 32, 64, 2048, 4096},
        {1, 2, 4, 8, 16, 64, 128, 256},
    }};

    // Everything a machine reset restores.
    struct State {
        uint8_t control = 0;  // bit 0 run, bit 1 preset request, bit 2 stored only
        uint8_t reload = 0;
        uint8_t counter = 0;
        uint64_t next_tick = 0;   // cycle of the next count-down
        uint64_t period = 0;      // cached prescaled tick period in CPU cycles; 0: clock disabled
        int64_t period_key = -1;  // the clock control's change_counter the cache belongs to; -1: none

        bool operator==(const State&) const = default;
    };

    Timer8bit() = default;
    Timer8bit(const Timer8bit&) = delete;
    Timer8bit& operator=(const Timer8bit&) = delete;

    // `active_timers` is the aggregate's mask of running timers; this channel owns bit 8 + channel.
    void attach(int32_t channel, uint32_t& active_timers, Bus& bus, InterruptController& intc,
                const ClockControl& clock);
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    // Applies every count due up to cycle t; does nothing while stopped.
    void catch_up(uint64_t t);
    // The cycle of the count that underflows; k_no_event while stopped or unclocked.
    uint64_t next_underflow();
    bool running() const { return (state.control & 1) != 0; }

    State state;
    const EventTap* events = &k_no_events;

  private:
    void write_control(uint8_t value);
    uint64_t tick_period();

    int32_t channel_ = 0;
    ActiveBit active_;
    InterruptController* intc_ = nullptr;
    const ClockControl* clock_ = nullptr;
};

}  // namespace vantle

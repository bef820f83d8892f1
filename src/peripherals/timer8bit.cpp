/*
 * Emulates one channel of a reloading down-counter without stepping it cycle by cycle. A bus write
 * to the control byte starts, stops or presets the channel, and catch_up later applies the due
 * ticks as one batch, counted from next_tick. tick_period turns the clock control's settings into
 * CPU cycles for both catch_up and next_underflow, so the two agree on where the next underflow
 * falls. attach has to come first, since the clock and the interrupt controller are reached
 * through the pointers it stores.
 */
#include "peripherals/timer8bit.h"

#include <array>

#include "base/event_time.h"
#include "bus/bus.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

namespace {

constexpr std::array<IoRegister, 12> k_registers{{
    {0x040160, 1, "8-bit timer 0 control",
     "bit 0 run, bit 1 preset the reload into the counter, bit 2 stored only"},
    {0x040161, 1, "8-bit timer 0 reload", "the value loaded at each underflow"},
    {0x040162, 1, "8-bit timer 0 counter", "the count, read only"},
    {0x040164, 1, "8-bit timer 1 control",
     "bit 0 run, bit 1 preset the reload into the counter, bit 2 stored only"},
    {0x040165, 1, "8-bit timer 1 reload", "the value loaded at each underflow"},
    {0x040166, 1, "8-bit timer 1 counter", "the count, read only"},
    {0x040168, 1, "8-bit timer 2 control",
     "bit 0 run, bit 1 preset the reload into the counter, bit 2 stored only"},
    {0x040169, 1, "8-bit timer 2 reload", "the value loaded at each underflow"},
    {0x04016A, 1, "8-bit timer 2 counter", "the count, read only"},
    {0x04016C, 1, "8-bit timer 3 control",
     "bit 0 run, bit 1 preset the reload into the counter, bit 2 stored only"},
    {0x04016D, 1, "8-bit timer 3 reload", "the value loaded at each underflow"},
    {0x04016E, 1, "8-bit timer 3 counter", "the count, read only"},
}};

}  // namespace

std::span<const IoRegister> Timer8bit::registers() {
    return k_registers;
}

// The bus handlers capture this and the references are kept as pointers, so the timer must stay at
// its address and the controller and clock must outlive its use.
void Timer8bit::attach(int32_t channel, uint32_t& active_timers, Bus& bus, InterruptController& intc,
                       const ClockControl& clock) {
    channel_ = channel;
    active_.attach(active_timers, static_cast<uint32_t>(8 + channel));
    intc_ = &intc;
    clock_ = &clock;

    const uint32_t base = k_base + 4 * static_cast<uint32_t>(channel);
    // Control (low byte) and reload (high byte). A halfword write presets from the old reload: the
    // control byte acts before the new reload lands.
    bus.register_io(base, {[this] { return static_cast<uint16_t>(state.control | state.reload << 8); },
                           [this](uint16_t value, uint16_t mask) {
                               for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) {
                                   if (lane == 0)
                                       write_control(byte);
                                   else
                                       state.reload = byte;
                               });
                           }});
    bus.register_io(base + 2, {[this] { return uint16_t{state.counter}; }, {}});  // read-only
}

// Clearing the state also clears the run bit, so the bit in the aggregate's mask has to drop with
// it.
void Timer8bit::reset() {
    state = {};
    active_.set(false);
}

void Timer8bit::write_control(uint8_t value) {
    const uint8_t old = state.control;
    state.control = value & 7;
    if ((value & 2) != 0) state.counter = state.reload;
    // The tick schedule is left alone: a restarted timer also owes the counts of its stopped interval.
    if (((old ^ value) & 1) != 0) active_.set((value & 1) != 0);
}

uint64_t Timer8bit::tick_period() {
    if (((clock_->byte(ClockControl::k_timer8_direct) >> channel_) & 1) != 0) return 1;
    // The cached period holds while the clock control's change counter stands still; the direct
    // case above returns without touching the cache.
    if (state.period_key != clock_->change_counter()) {
        // Two channels share a select byte: channel 3 reads the second byte and takes its high
        // nibble.
        const uint32_t select =
            clock_->byte(ClockControl::k_timer8_select + static_cast<uint32_t>(channel_ / 2));
        const uint32_t nibble = (select >> (4 * (channel_ & 1))) & 0xF;
        state.period = clock_->tick_period(nibble, k_division_tables[channel_]);
        state.period_key = clock_->change_counter();
    }
    return state.period;
}

void Timer8bit::catch_up(uint64_t t) {
    if (!running() || t < state.next_tick) return;
    const uint64_t period = tick_period();
    if (period == 0) return;
    // The tick at next_tick itself counts: with next_tick 100, period 4 and t 109, n is 3 (100,
    // 104, 108) and next_tick becomes 112.
    const uint64_t n = (t - state.next_tick) / period + 1;
    const uint64_t first = state.next_tick;
    state.next_tick += n * period;
    // Landing exactly on zero is not yet an underflow.
    if (state.counter >= n) {
        state.counter = static_cast<uint8_t>(state.counter - n);
        return;
    }
    // The first underflow is the tick after the count reaches zero.
    if (events->listening()) {
        events->tell_at(
            first + period * state.counter,
            {.kind = EventKind::timer_underflow, .value = static_cast<uint32_t>(timer8_underflow(channel_))});
    }
    // The tick after zero underflows and reloads; from there the count repeats every reload + 1 ticks.
    const uint64_t cycle = uint64_t{state.reload} + 1;
    // With counter 2, reload 3 and n 8, three ticks reach the reload value, the other five leave 5
    // % 4 = 1, and the count ends at 2.
    state.counter = static_cast<uint8_t>(state.reload - (n - state.counter - 1) % cycle);
    // However many underflows the batch spans, the source is raised once.
    intc_->raise(timer8_underflow(channel_));
}

uint64_t Timer8bit::next_underflow() {
    if (!running()) return k_no_event;
    const uint64_t period = tick_period();
    if (period == 0) return k_no_event;
    // With the counter at zero this is next_tick itself; a counter of 2 puts it two periods later.
    return state.next_tick + period * state.counter;
}

}  // namespace vantle

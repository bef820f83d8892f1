/*
 * Runs one 16-bit timer channel without stepping it count by count. `next_count` is the cycle of
 * the first count not yet applied; catch_up applies the counts due by a given cycle together,
 * raises compare interrupts and has refresh_event_time predict the next event. Register writes
 * redo that prediction, which depends on the count, both compares and the control bits. The
 * handlers do not catch up by themselves: they work on the count as it was last left.
 */
#include "peripherals/timer16bit.h"

#include <algorithm>
#include <array>

#include "bus/bus.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

namespace {

constexpr std::array<IoRegister, 24> k_registers{{
    {0x048180, 2, "16-bit timer 0 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x048182, 2, "16-bit timer 0 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x048184, 2, "16-bit timer 0 counter", "the count"},
    {0x048186, 1, "16-bit timer 0 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
    {0x048188, 2, "16-bit timer 1 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x04818A, 2, "16-bit timer 1 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x04818C, 2, "16-bit timer 1 counter", "the count"},
    {0x04818E, 1, "16-bit timer 1 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
    {0x048190, 2, "16-bit timer 2 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x048192, 2, "16-bit timer 2 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x048194, 2, "16-bit timer 2 counter", "the count"},
    {0x048196, 1, "16-bit timer 2 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
    {0x048198, 2, "16-bit timer 3 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x04819A, 2, "16-bit timer 3 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x04819C, 2, "16-bit timer 3 counter", "the count"},
    {0x04819E, 1, "16-bit timer 3 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
    {0x0481A0, 2, "16-bit timer 4 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x0481A2, 2, "16-bit timer 4 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x0481A4, 2, "16-bit timer 4 counter", "the count"},
    {0x0481A6, 1, "16-bit timer 4 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
    {0x0481A8, 2, "16-bit timer 5 compare A", "raises compare A's interrupt when the count reaches it"},
    {0x0481AA, 2, "16-bit timer 5 compare B",
     "the count wraps to 0 past it and raises compare B's interrupt; 0: no wrap"},
    {0x0481AC, 2, "16-bit timer 5 counter", "the count"},
    {0x0481AE, 1, "16-bit timer 5 control",
     "bit 0 run, bit 1 clear the count, bit 3 clocked by the high nibble of its clock selection"},
}};

// Larger than any real distance, so std::min passes over a compare that is switched off.
constexpr uint64_t k_never = ~uint64_t{0};

// Counts from `from` until a 16-bit counter next equals `to`: 1 to 0x10000.
uint64_t counts_until(uint32_t from, uint32_t to) {
    // Subtracting 1 before the mask makes equal values a full turn instead of 0: from 5 to 5 is
    // 0x10000, from 0xFFFF to 2 is 3. count_free_running needs at least 1, or its loop would stand
    // still.
    return ((to - from - 1) & 0xFFFF) + 1;
}

}  // namespace

std::span<const IoRegister> Timer16bit::registers() {
    return k_registers;
}

void Timer16bit::attach(int32_t channel, uint32_t& active_timers, Bus& bus, InterruptController& intc,
                        const ClockControl& clock) {
    channel_ = channel;
    active_.attach(active_timers, static_cast<uint32_t>(channel));
    intc_ = &intc;
    clock_ = &clock;

    // No byte lanes: a byte write at either address writes the whole register, zero-extended.
    const uint32_t base = k_base + 8 * static_cast<uint32_t>(channel);
    // The member pointer lets both compares and the counter share one handler; a write to any of
    // them can move the next event.
    const auto compare = [this](uint16_t State::*field) {
        return IoHandler{[this, field] { return state.*field; },
                         [this, field](uint16_t value, uint16_t mask) {
                             state.*field = whole_register(value, mask);
                             refresh_event_time();
                         }};
    };
    bus.register_io(base, compare(&State::compare_a));
    bus.register_io(base + 2, compare(&State::compare_b));
    bus.register_io(base + 4, compare(&State::counter));
    bus.register_io(base + 6, {[this] { return uint16_t{state.control}; },
                               [this](uint16_t value, uint16_t mask) {
                                   write_control(static_cast<uint8_t>(whole_register(value, mask)));
                               }});
}

void Timer16bit::reset() {
    state = {};
    // `active_` lies outside `state`, so replacing the state does not clear it.
    active_.set(false);
}

void Timer16bit::write_control(uint8_t value) {
    if ((value & 2) != 0) {
        state.counter = 0;
        state.next_count = 0;
    }
    const uint8_t old = state.control;
    // Bit 1 is a command and is not stored, so control reads back without it. The new byte has to
    // be in place before refresh_event_time, which depends on its run and clock bits.
    state.control = value & ~2;
    // Bit 3 picks the other nibble of the clock select byte: the cached period no longer applies.
    if (((old ^ value) & 8) != 0) state.period_key = -1;
    if (((old ^ value) & 1) != 0) active_.set((value & 1) != 0);
    if ((value & 1) != 0)
        refresh_event_time();
    else
        state.event_time = k_no_event;
}

// The period is cached until the clock control's change counter moves. With select byte 0x52,
// control bit 3 picks nibble 2 when clear and 5 when set. Callers take a period of 0 as not
// counting and must test for it before dividing.
uint64_t Timer16bit::tick_period() {
    if (state.period_key != clock_->change_counter()) {
        const uint32_t select =
            clock_->byte(ClockControl::k_timer16_select + static_cast<uint32_t>(channel_));
        const uint32_t nibble = (state.control & 8) != 0 ? select >> 4 : select & 0xF;
        state.period = clock_->tick_period(nibble, k_division_table);
        state.period_key = clock_->change_counter();
    }
    return state.period;
}

void Timer16bit::refresh_event_time() {
    // Set first, so that each early return leaves no event pending.
    state.event_time = k_no_event;
    if (!running()) return;
    const uint64_t period = tick_period();
    if (period == 0) return;

    const uint64_t c = state.counter;
    const uint64_t a = state.compare_a;
    const uint64_t b = state.compare_b;
    // Counts from next_count: to B's wrap, and to one past reaching A.
    uint64_t to_b = k_never;
    if (b != 0) to_b = c < b ? b - c : b;
    uint64_t to_a = k_never;
    // With B off, an A that is not ahead of the count is reached after the roll through 0x10000.
    // If A lies within B's range but behind the count, to_b + a exceeds to_b, so B's event comes
    // first and the prediction is made again then.
    if (a != 0) {
        if (c < a)
            to_a = a - c;
        else if (b == 0 || b < a)
            to_a = 0x10000 - c + a;
        else
            to_a = to_b + a;
    }
    // With count 10, A 12, B 20, next_count 1000 and period 4, to_a is 2 and the event falls at
    // 1008, one count after A is reached at 1004.
    const uint64_t counts = std::min(to_a, to_b);
    if (counts != k_never) state.event_time = state.next_count + period * counts;
}

void Timer16bit::catch_up(uint64_t t) {
    if (!running() || t < state.next_count) return;
    const uint64_t period = tick_period();
    if (period == 0) return;
    // Includes a count that falls exactly on t: with next_count 1000, period 4 and t 1008 there
    // are 3 counts, and the next is due at 1012.
    const uint64_t n = (t - state.next_count) / period + 1;
    const uint64_t first = state.next_count;
    // Advanced before any interrupt is raised: if its entry writes these registers, the prediction
    // made there must start from the new next_count.
    state.next_count += n * period;
    if (state.compare_b != 0)
        count_wrapping(n, first, period);
    else
        count_free_running(n, first, period);
    refresh_event_time();
}

// `count` is 1-based: with `first` 1000 and period 4, count 2 gives cycle 1004. Only the event
// carries that cycle; the interrupt controller gets just the source.
void Timer16bit::raise(IrqSource source, uint64_t first, uint64_t period, uint64_t count) {
    if (events->listening()) {
        events->tell_at(first + period * (count - 1),
                        {.kind = EventKind::timer_compare, .value = static_cast<uint32_t>(source)});
    }
    intc_->raise(source);
}

// The count runs 0..B and wraps; however many wraps n covers, each compare is raised at most once, as of
// the first count that reaches it. The counts are `period` apart from the cycle `first`.
void Timer16bit::count_wrapping(uint64_t n, uint64_t first, uint64_t period) {
    // Copies, because a raise may let the registers be rewritten. The new count is stored ahead of
    // the raises for the same reason.
    const uint64_t c = state.counter;
    const uint64_t a = state.compare_a;
    const uint64_t b = state.compare_b;
    const uint64_t total = c + n;
    // B itself is a count, so a round is B + 1 long: from 18 with B 20, five counts run 19, 20, 0,
    // 1, 2, and 23 % 21 is 2.
    const uint64_t r = total % (b + 1);
    state.counter = static_cast<uint16_t>(r);

    bool raise_a = false;
    const bool raise_b = total >= b;
    // An A of 0 is switched off, and an A above B is not raised in this mode. While the total
    // stays short of B nothing has wrapped, so A is hit when it lies within the next n counts.
    if (a >= 1 && a <= b) {
        if (total < b)
            raise_a = c < a && n >= a - c;
        else
            raise_a = c < a || total - b >= b + 1 || r >= a;
    }
    // A count past B reaches it at once; A, once passed, after the wrap.
    if (raise_a) raise(compare_a_source(), first, period, c < a ? a - c : c <= b ? b - c + 1 + a : 1);
    if (raise_b) raise(compare_b_source(), first, period, c < b ? b - c : 1);
}

// Without a wrap point every count that lands on a compare raises it. An interrupt entry reaches the
// bus and so could rewrite these registers; they are reread after each raise, and between raises the
// counts are applied in one step.
void Timer16bit::count_free_running(uint64_t n, uint64_t first, uint64_t period) {
    // Each pass jumps at least one count, to the nearest compare or the end of n. From 0xFFFE with
    // A 1 and n 5, the first pass takes 3 counts, wraps to 1 and raises A with `done` 3; the
    // second takes the last 2.
    for (uint64_t done = 0; n != 0;) {
        const uint32_t c = state.counter;
        // B is 0 on entry; only a register write during a raise can turn it on.
        const uint64_t to_b = state.compare_b != 0 ? counts_until(c, state.compare_b) : k_never;
        const uint64_t to_a = state.compare_a != 0 ? counts_until(c, state.compare_a) : k_never;
        const uint64_t counts = std::min({to_a, to_b, n});
        state.counter = static_cast<uint16_t>(c + counts);
        n -= counts;
        done += counts;
        // Tested by value, not by which distance was smallest, since one jump can end on both
        // compares.
        if (state.compare_b != 0 && state.counter == state.compare_b)
            raise(compare_b_source(), first, period, done);
        if (state.compare_a != 0 && state.counter == state.compare_a)
            raise(compare_a_source(), first, period, done);
    }
}

}  // namespace vantle

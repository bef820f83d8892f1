#include "board/sound.h"

#include <algorithm>

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/timer16bit.h"

namespace vantle {

namespace {

// A duty equal to the period is silence; half a period either way is full scale.
int16_t duty_to_sample(int16_t duty, int32_t period) {
    const int64_t s = (int64_t{duty} - period) * 65536 / period;
    return static_cast<int16_t>(std::clamp<int64_t>(s, -32768, 32767));
}

}  // namespace

void Sound::attach(Hsdma& hsdma, InterruptController& intc, const ClockControl* clock, const uint64_t* now,
                   const Timer16bit* period_timer) {
    hsdma_ = &hsdma;
    intc_ = &intc;
    clock_ = clock;
    now_ = now;
    period_timer_ = period_timer;
    hsdma.on_ch1_start = [this](Bus& bus, uint32_t source, uint32_t count) {
        start_block(bus, source, count);
    };
}

void Sound::reset() {
    state.read_pos = state.write_pos;
    state.active = false;
    state.done_at = 0;
    state.last_done_at = 0;
}

void Sound::start_block(Bus& bus, uint32_t source, uint32_t count) {
    if (count == 0) return;
    int32_t period = k_default_period;
    if (period_timer_ != nullptr && period_timer_->compare_a() != 0) period = period_timer_->compare_a();
    const uint64_t t = now_ != nullptr ? *now_ : 0;

    // Values the full queue would drop are not read: a block's count reaches 2^24, and reading all of
    // them inside one register write would stall the host for nothing the player hears.
    // A read that faults (an odd source) ends the reading there, as the CPU stops at the end of the
    // instruction that started the block: one report, not one per value.
    const bool latched_before = bus.fault_latch;
    for (uint32_t i = 0; i < count && !full(); ++i) {
        const auto duty = static_cast<int16_t>(bus.read16(source + 2 * i));
        state.ring[state.write_pos] = duty_to_sample(duty, period);
        state.write_pos = (state.write_pos + 1) & k_ring_mask;
        if (bus.fault_latch && !latched_before) break;
    }

    const uint64_t hz = clock_ != nullptr ? clock_->cpu_clock_hz() : k_default_cpu_hz;
    const uint64_t duration = uint64_t{count} * hz / k_sample_rate;
    // A block started within its own length of the previous end plays on from that end: the guest's
    // answer to the end interrupt arrives late by up to a service interval, but the sound has no gap.
    const uint64_t last = state.last_done_at;
    const bool follows = last >= 1 && last <= t && t - last < duration;
    state.done_at = (follows ? last : t) + duration;
    state.active = true;
}

void Sound::end_block() {
    state.last_done_at = state.done_at;
    state.active = false;
    if (hsdma_ != nullptr) hsdma_->complete_ch1();
    // The end interrupt comes at level 1 whatever the priority register says.
    if (intc_ != nullptr) intc_->raise_at(k_end_source, k_end_level);
}

std::size_t Sound::take(int16_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n && state.read_pos != state.write_pos) {
        out[got++] = state.ring[state.read_pos];
        state.read_pos = (state.read_pos + 1) & k_ring_mask;
    }
    return got;
}

}  // namespace vantle

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "peripherals/interrupt_controller.h"

namespace vantle {

class Bus;
class ClockControl;
class Hsdma;
class Timer16bit;

// The PWM sound path, modelled a block at a time. When the guest starts HSDMA channel 1 the whole block
// of duty values is converted at once into signed samples for the host, and the block's end is scheduled
// at the cycle the real transfer, paced at 32000 values a second, would finish. The scheduler then calls
// end_block, which completes the channel and raises its end interrupt.
class Sound {
  public:
    static constexpr uint32_t k_sample_rate = 32000;
    static constexpr int32_t k_default_period = 750;        // PWM period while timer 1's compare A is 0
    static constexpr uint32_t k_default_cpu_hz = 24000000;  // without a clock control
    static constexpr std::size_t k_ring_size = 4096;        // holds k_ring_size - 1 samples
    static constexpr uint32_t k_ring_mask = k_ring_size - 1;
    static constexpr IrqSource k_end_source = IrqSource::hsdma1;
    static constexpr int32_t k_end_level = 1;

    struct State {
        std::array<int16_t, k_ring_size> ring{};
        uint32_t write_pos = 0;     // next slot to fill
        uint32_t read_pos = 0;      // next slot to take; equal to write_pos when empty
        bool active = false;        // a block is playing
        uint64_t done_at = 0;       // cycle at which the playing block ends
        uint64_t last_done_at = 0;  // end cycle of the last completed block; 0: none
        bool operator==(const State&) const = default;
    };

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // `clock`, `now` (the master cycle count) and `period_timer` (16-bit timer 1) may be null. Sets the
    // DMA's channel 1 start hook to start_block; the bus of each block arrives with it.
    void attach(Hsdma& hsdma, InterruptController& intc, const ClockControl* clock, const uint64_t* now,
                const Timer16bit* period_timer);
    // Cancels the playing block and empties the queue; the links stay.
    void reset();

    // Converts `count` duty halfwords from `source` into the queue, dropping what does not fit, and
    // schedules the block's end. A count of 0 does nothing: the block never ends.
    void start_block(Bus& bus, uint32_t source, uint32_t count);
    bool active() const { return state.active; }
    uint64_t done_at() const { return state.done_at; }
    // The block has played: channel 1 completes and raises its end interrupt at level 1.
    void end_block();

    // Moves up to `n` samples, oldest first, into `out`; returns how many there were.
    std::size_t take(int16_t* out, std::size_t n);

    State state;

  private:
    bool full() const { return ((state.write_pos + 1) & k_ring_mask) == state.read_pos; }

    Hsdma* hsdma_ = nullptr;
    InterruptController* intc_ = nullptr;
    const ClockControl* clock_ = nullptr;
    const Timer16bit* period_timer_ = nullptr;
    const uint64_t* now_ = nullptr;
};

}  // namespace vantle

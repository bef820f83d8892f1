#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <span>
#include "diag/machine_event.h"

#include "bus/io_register.h"

namespace vantle {

class Bus;

// The interrupt sources, named by what raises them. A source's value is its row in k_interrupt_sources.
enum class IrqSource : int32_t {
    port0,
    port1,
    port2,
    port3,
    key0,
    key1,
    hsdma0,
    hsdma1,
    hsdma2,
    hsdma3,
    idma,
    timer16_0_b,
    timer16_0_a,
    timer16_1_b,
    timer16_1_a,
    timer16_2_b,
    timer16_2_a,
    timer16_3_b,
    timer16_3_a,
    timer16_4_b,
    timer16_4_a,
    timer16_5_b,
    timer16_5_a,
    timer8_0,
    timer8_1,
    timer8_2,
    timer8_3,
    serial0_error,
    serial0_receive,
    serial0_transmit,
    serial1_error,
    serial1_receive,
    serial1_transmit,
    adc,
    clock_timer,
    port4,
    port5,
    port6,
    port7,
};

inline constexpr int32_t k_interrupt_source_count = 39;

// Compare B of 16-bit timer `channel`; its compare A is the next source.
constexpr IrqSource timer16_compare_b(int32_t channel) {
    return static_cast<IrqSource>(static_cast<int32_t>(IrqSource::timer16_0_b) + 2 * channel);
}
constexpr IrqSource timer16_compare_a(int32_t channel) {
    return static_cast<IrqSource>(static_cast<int32_t>(IrqSource::timer16_0_a) + 2 * channel);
}
constexpr IrqSource timer8_underflow(int32_t channel) {
    return static_cast<IrqSource>(static_cast<int32_t>(IrqSource::timer8_0) + channel);
}

// One interrupt source: its trap vector and where its priority level, enable bit and factor flag live.
// Byte positions are offsets from 0x040260, the first register byte of the controller.
struct InterruptSource {
    IrqSource source;
    int32_t vector;
    uint8_t priority_byte;
    uint8_t priority_shift;  // 0: bits 0-2, 4: bits 4-6
    uint8_t enable_byte;
    uint8_t enable_bit;
    uint8_t flag_byte;
    uint8_t flag_bit;
};

inline constexpr std::array<InterruptSource, k_interrupt_source_count> k_interrupt_sources{{
    {IrqSource::port0, 16, 0x00, 0, 0x10, 0, 0x20, 0},
    {IrqSource::port1, 17, 0x00, 4, 0x10, 1, 0x20, 1},
    {IrqSource::port2, 18, 0x01, 0, 0x10, 2, 0x20, 2},
    {IrqSource::port3, 19, 0x01, 4, 0x10, 3, 0x20, 3},
    {IrqSource::key0, 20, 0x02, 0, 0x10, 4, 0x20, 4},
    {IrqSource::key1, 21, 0x02, 4, 0x10, 5, 0x20, 5},
    {IrqSource::hsdma0, 22, 0x03, 0, 0x11, 0, 0x21, 0},
    {IrqSource::hsdma1, 23, 0x03, 4, 0x11, 1, 0x21, 1},
    {IrqSource::hsdma2, 24, 0x04, 0, 0x11, 2, 0x21, 2},
    {IrqSource::hsdma3, 25, 0x04, 4, 0x11, 3, 0x21, 3},
    {IrqSource::idma, 26, 0x05, 0, 0x11, 4, 0x21, 4},
    {IrqSource::timer16_0_b, 30, 0x06, 0, 0x12, 2, 0x22, 2},
    {IrqSource::timer16_0_a, 31, 0x06, 0, 0x12, 3, 0x22, 3},
    {IrqSource::timer16_1_b, 34, 0x06, 4, 0x12, 6, 0x22, 6},
    {IrqSource::timer16_1_a, 35, 0x06, 4, 0x12, 7, 0x22, 7},
    {IrqSource::timer16_2_b, 38, 0x07, 0, 0x13, 2, 0x23, 2},
    {IrqSource::timer16_2_a, 39, 0x07, 0, 0x13, 3, 0x23, 3},
    {IrqSource::timer16_3_b, 42, 0x07, 4, 0x13, 6, 0x23, 6},
    {IrqSource::timer16_3_a, 43, 0x07, 4, 0x13, 7, 0x23, 7},
    {IrqSource::timer16_4_b, 46, 0x08, 0, 0x14, 2, 0x24, 2},
    {IrqSource::timer16_4_a, 47, 0x08, 0, 0x14, 3, 0x24, 3},
    {IrqSource::timer16_5_b, 50, 0x08, 4, 0x14, 6, 0x24, 6},
    {IrqSource::timer16_5_a, 51, 0x08, 4, 0x14, 7, 0x24, 7},
    {IrqSource::timer8_0, 52, 0x09, 0, 0x15, 0, 0x25, 0},
    {IrqSource::timer8_1, 53, 0x09, 0, 0x15, 1, 0x25, 1},
    {IrqSource::timer8_2, 54, 0x09, 0, 0x15, 2, 0x25, 2},
    {IrqSource::timer8_3, 55, 0x09, 0, 0x15, 3, 0x25, 3},
    {IrqSource::serial0_error, 56, 0x09, 4, 0x16, 0, 0x26, 0},
    {IrqSource::serial0_receive, 57, 0x09, 4, 0x16, 1, 0x26, 1},
    {IrqSource::serial0_transmit, 58, 0x09, 4, 0x16, 2, 0x26, 2},
    {IrqSource::serial1_error, 60, 0x0A, 0, 0x16, 3, 0x26, 3},
    {IrqSource::serial1_receive, 61, 0x0A, 0, 0x16, 4, 0x26, 4},
    {IrqSource::serial1_transmit, 62, 0x0A, 0, 0x16, 5, 0x26, 5},
    {IrqSource::adc, 64, 0x0A, 4, 0x17, 0, 0x27, 0},
    {IrqSource::clock_timer, 65, 0x0B, 0, 0x17, 1, 0x27, 1},
    {IrqSource::port4, 68, 0x0C, 0, 0x17, 2, 0x27, 2},
    {IrqSource::port5, 69, 0x0C, 4, 0x17, 3, 0x27, 3},
    {IrqSource::port6, 70, 0x0D, 0, 0x17, 4, 0x27, 4},
    {IrqSource::port7, 71, 0x0D, 4, 0x17, 5, 0x27, 5},
}};

// Each row stands at its source's own position, so a source finds its row by value.
static_assert([] {
    for (int32_t row = 0; row < k_interrupt_source_count; ++row) {
        if (static_cast<int32_t>(k_interrupt_sources[row].source) != row) return false;
    }
    return true;
}());

// Collects interrupt factors as flags, applies the guest's enable bits and priority levels and presents
// the most urgent pending source to the CPU through `request`.
class InterruptController {
  public:
    using Request = std::function<void(int32_t vector, int32_t level)>;

    static constexpr uint32_t k_base = 0x040260;
    static constexpr uint32_t k_register_bytes = 64;
    static constexpr uint32_t k_flag_mode = 0x3F;  // 0x04029F bit 0: 1 = write-one-to-clear

    InterruptController() = default;
    InterruptController(const InterruptController&) = delete;
    InterruptController& operator=(const InterruptController&) = delete;

    void attach(Bus& bus, Request request_fn);
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    void raise(IrqSource source);
    void raise_at(IrqSource source, int32_t level);
    void dispatch(int32_t cpu_level);

    // A register byte written, by offset from k_base; reads are the bytes of `state.regs`.
    void write8(uint32_t offset, uint8_t value);
    // The same for a byte of factor flags, offsets 0x20-0x27, which programs write again and again to
    // acknowledge their interrupts: inline, so that the machine's CPU loop makes it without a call.
    void write_flags(uint32_t offset, uint8_t value);
    static constexpr uint32_t k_flags_offset = 0x20;
    static constexpr uint32_t k_flags_bytes = 8;
    // The level raise_at gave `source`, until the guest acknowledges its factor; -1: none.
    int32_t level_given(IrqSource source) const;

    struct State {
        std::array<uint8_t, k_register_bytes> regs{};
        // The levels given by raise_at. Each holds while its factor flag's bit is set in `fixed`, bit
        // 8 × n + b for bit b of flag byte n, until the guest acknowledges the factor.
        std::array<int8_t, k_interrupt_source_count> fixed_level{};
        uint64_t fixed = 0;
        int32_t last_level = 0;  // the CPU level of the last dispatch
        bool dirty = true;       // something changed that a dispatch must look at
        bool operator==(const State&) const = default;
    };

    Request request;
    State state;
    const EventTap* events = &k_no_events;

  private:
    bool flag_set(const InterruptSource& source) const;
    bool enabled(const InterruptSource& source) const;
    int32_t priority(const InterruptSource& source) const;
    void set_flag(const InterruptSource& source);
};

inline void InterruptController::write_flags(uint32_t offset, uint8_t value) {
    uint8_t& flags = state.regs[offset];
    // A fixed level given by raise_at lasts only until the guest acknowledges the factor. Neither branch
    // reads the byte where nothing can be fixed and the write sets it outright, so that a write does not
    // wait for the last one.
    const uint32_t shift = (offset - k_flags_offset) * 8;
    if ((state.regs[k_flag_mode] & 1) != 0) {
        state.fixed &= ~(uint64_t{static_cast<uint8_t>(flags & value)} << shift);
        flags = static_cast<uint8_t>(flags & ~value);
    } else {
        if (state.fixed != 0) state.fixed &= ~(uint64_t{static_cast<uint8_t>(flags & ~value)} << shift);
        flags = value;
    }
    state.dirty = true;
}

}  // namespace vantle

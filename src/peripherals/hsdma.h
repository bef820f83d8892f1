#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "bus/bus.h"
#include "bus/io_register.h"
#include "diag/machine_event.h"

namespace vantle {

// The four high-speed DMA channels at 0x048220-0x04825F. Channel 0 feeds serial interface 3 (the LCD)
// and is drained inside the transmit-register write; channel 1 hands sound blocks to the sound model,
// which completes it when the block would have finished playing. Channels 2 and 3 are storage.
class Hsdma {
  public:
    static constexpr uint32_t k_base = 0x048220;  // + 0x10 × channel
    // Register indices within a channel.
    static constexpr std::size_t k_count_lo = 0, k_count_hi = 1, k_source_lo = 2, k_source_hi = 3;
    static constexpr std::size_t k_aux_lo = 4, k_aux_hi = 5, k_enable = 6, k_flags = 7;

    using Ch1Start = std::function<void(Bus& bus, uint32_t source, uint32_t count)>;

    struct State {
        bool ch0_enabled = false;
        uint32_t ch0_count = 0;   // 24 bits
        uint32_t ch0_source = 0;  // 28 bits
        bool ch1_enabled = false;
        uint32_t ch1_count = 0;
        uint32_t ch1_source = 0;
        bool ch0_ended = false;  // a channel 0 block ended since the machine last took the picture
        std::array<std::array<uint16_t, 8>, 4> regs{};
        bool operator==(const State&) const = default;
    };

    Hsdma() = default;
    Hsdma(const Hsdma&) = delete;
    Hsdma& operator=(const Hsdma&) = delete;

    // Registers channel `channel`'s eight halfword registers; channel 1's keep `bus` for on_ch1_start.
    void register_channel(Bus& bus, int channel);
    // Registers and cached values to 0; the hooks stay.
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    bool ch0_enabled() const { return state.ch0_enabled; }
    // Transfers channel 0's remaining block, byte by byte through `bus`, into `sink`; writes the
    // advancing source and count back into the registers, and marks the block's end.
    template <typename Sink>
    void drain_ch0(Bus& bus, Sink& sink);
    // Whether a channel 0 block ended since the last call.
    bool take_ch0_end() { return std::exchange(state.ch0_ended, false); }
    // The sound model's end of a channel 1 block: the channel is disabled and its count cleared.
    void complete_ch1();

    Ch1Start on_ch1_start;
    State state;
    const EventTap* events = &k_no_events;

  private:
    static constexpr uint16_t k_enable_bit = 0x0001;
    static constexpr uint32_t k_source_mask = 0x0FFFFFFF;

    // The 24-bit count and 28-bit source held in channel n's register pairs.
    uint32_t count_of(std::size_t n) const;
    uint32_t source_of(std::size_t n) const;
    void write(Bus& bus, std::size_t n, std::size_t r, uint16_t value);
    // Out of line, so that a block's transfer stays as short as where nothing listens.
    [[gnu::cold, gnu::noinline]] void tell_block(EventKind kind, uint32_t channel, uint32_t source,
                                                 uint32_t count) const;
};

template <typename Sink>
void Hsdma::drain_ch0(Bus& bus, Sink& sink) {
    auto& regs = state.regs[0];
    const bool told = state.ch0_enabled && state.ch0_count != 0 && events->listening();
    if (told) [[unlikely]]
        tell_block(EventKind::dma_started, 0, state.ch0_source, state.ch0_count);
    while (state.ch0_enabled && state.ch0_count != 0) {
        // Moving a byte takes a bus cycle even where a read costs the CPU none (I/O registers, unmapped
        // space): without it a guest could repeat blocks of 2^24 bytes in no emulated time at all.
        const uint32_t before = bus.cycles;
        const uint8_t byte = bus.read8(state.ch0_source);
        if (bus.cycles == before) bus.cycles += 1;
        state.ch0_source = (state.ch0_source + 1) & k_source_mask;
        --state.ch0_count;
        regs[k_source_lo] = static_cast<uint16_t>(state.ch0_source);
        regs[k_source_hi] = static_cast<uint16_t>(state.ch0_source >> 16);
        regs[k_count_lo] = static_cast<uint16_t>(state.ch0_count);
        regs[k_count_hi] = static_cast<uint16_t>(state.ch0_count >> 16);
        if (state.ch0_count == 0) {
            regs[k_enable] &= static_cast<uint16_t>(~k_enable_bit);
            state.ch0_enabled = false;
            state.ch0_ended = true;
        }
        sink(byte);
    }
    if (told) [[unlikely]]
        tell_block(EventKind::dma_ended, 0, 0, 0);
}

}  // namespace vantle

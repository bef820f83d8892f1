#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vantle {

class Bus;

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
    using Done = std::function<void()>;

    struct State {
        bool ch0_enabled = false;
        uint32_t ch0_count = 0;   // 24 bits
        uint32_t ch0_source = 0;  // 28 bits
        bool ch1_enabled = false;
        uint32_t ch1_count = 0;
        uint32_t ch1_source = 0;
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

    bool ch0_enabled() const { return state.ch0_enabled; }
    // Transfers channel 0's remaining block, byte by byte through `bus`, into `sink`; writes the
    // advancing source and count back into the registers, and calls on_ch0_done when the block ends.
    void drain_ch0(Bus& bus, const std::function<void(uint8_t)>& sink);
    // The sound model's end of a channel 1 block: the channel is disabled and its count cleared.
    void complete_ch1();

    Ch1Start on_ch1_start;
    Done on_ch0_done;
    Done on_ch1_done;
    State state;

  private:
    // The 24-bit count and 28-bit source held in channel n's register pairs.
    uint32_t count_of(std::size_t n) const;
    uint32_t source_of(std::size_t n) const;
    void write(Bus& bus, std::size_t n, std::size_t r, uint16_t value);
};

}  // namespace vantle

/*
 * Holds the DMA channels' registers and turns writes to them into transfers. Each write lands in
 * the raw register array first; for channels 0 and 1 the count, source and enable fields the
 * transfers work from are then derived from that array. Enabling channel 0 only arms it, and
 * drain_ch0 later moves the bytes and advances registers and fields together. Enabling channel 1
 * passes the block to on_ch1_start, and the channel stays enabled until complete_ch1 or a guest
 * write clears it.
 */
#include "peripherals/hsdma.h"

#include <array>

#include "bus/bus.h"

namespace vantle {

namespace {

// Channel n's register r is entry 8 * n + r, with r numbered as the index constants k_count_lo to
// k_flags are.
constexpr std::array<IoRegister, 32> k_registers{{
    {0x048220, 2, "HSDMA 0 count low", "bits 0-15 of the transfer count"},
    {0x048222, 2, "HSDMA 0 count high", "bits 16-23 of the transfer count"},
    {0x048224, 2, "HSDMA 0 source low", "bits 0-15 of the source address"},
    {0x048226, 2, "HSDMA 0 source high", "bits 16-27 of the source address"},
    {0x048228, 2, "HSDMA 0 destination low", "stored only"},
    {0x04822A, 2, "HSDMA 0 destination high", "stored only"},
    {0x04822C, 2, "HSDMA 0 enable", "bit 0: the channel runs; it clears when the block ends"},
    {0x04822E, 2, "HSDMA 0 trigger flags", "a written 1 clears its flag; none is ever set"},
    {0x048230, 2, "HSDMA 1 count low", "bits 0-15 of the transfer count"},
    {0x048232, 2, "HSDMA 1 count high", "bits 16-23 of the transfer count"},
    {0x048234, 2, "HSDMA 1 source low", "bits 0-15 of the source address"},
    {0x048236, 2, "HSDMA 1 source high", "bits 16-27 of the source address"},
    {0x048238, 2, "HSDMA 1 destination low", "stored only"},
    {0x04823A, 2, "HSDMA 1 destination high", "stored only"},
    {0x04823C, 2, "HSDMA 1 enable", "bit 0: the channel runs; it clears when the block ends"},
    {0x04823E, 2, "HSDMA 1 trigger flags", "a written 1 clears its flag; none is ever set"},
    {0x048240, 2, "HSDMA 2 count low", "bits 0-15 of the transfer count"},
    {0x048242, 2, "HSDMA 2 count high", "bits 16-23 of the transfer count"},
    {0x048244, 2, "HSDMA 2 source low", "bits 0-15 of the source address"},
    {0x048246, 2, "HSDMA 2 source high", "bits 16-27 of the source address"},
    {0x048248, 2, "HSDMA 2 destination low", "stored only"},
    {0x04824A, 2, "HSDMA 2 destination high", "stored only"},
    {0x04824C, 2, "HSDMA 2 enable", "bit 0: the channel runs; it clears when the block ends"},
    {0x04824E, 2, "HSDMA 2 trigger flags", "a written 1 clears its flag; none is ever set"},
    {0x048250, 2, "HSDMA 3 count low", "bits 0-15 of the transfer count"},
    {0x048252, 2, "HSDMA 3 count high", "bits 16-23 of the transfer count"},
    {0x048254, 2, "HSDMA 3 source low", "bits 0-15 of the source address"},
    {0x048256, 2, "HSDMA 3 source high", "bits 16-27 of the source address"},
    {0x048258, 2, "HSDMA 3 destination low", "stored only"},
    {0x04825A, 2, "HSDMA 3 destination high", "stored only"},
    {0x04825C, 2, "HSDMA 3 enable", "bit 0: the channel runs; it clears when the block ends"},
    {0x04825E, 2, "HSDMA 3 trigger flags", "a written 1 clears its flag; none is ever set"},
}};

// Drops the top byte of the count's high register from the count; the register itself still reads
// back all 16 bits.
constexpr uint32_t k_count_mask = 0x00FFFFFF;

}  // namespace

std::span<const IoRegister> Hsdma::registers() {
    return k_registers;
}

// No byte lanes: a byte write at either address of a register lands in the whole register.
void Hsdma::register_channel(Bus& bus, int channel) {
    // The channel number is both the row in state.regs and the address step: channel 2 starts at
    // 0x048240. It must be 0 to 3, as nothing here checks it.
    const auto n = static_cast<std::size_t>(channel);
    const uint32_t base = k_base + 0x10 * static_cast<uint32_t>(channel);
    for (std::size_t r = 0; r < 8; ++r) {
        // The handlers hold `this` and a reference to the bus, so both must outlive the
        // registration.
        bus.register_io(
            base + 2 * static_cast<uint32_t>(r),
            {[this, n, r] { return state.regs[n][r]; },
             [this, &bus, n = static_cast<uint32_t>(n), r = static_cast<uint32_t>(r)](
                 uint16_t value, uint16_t mask) { write(bus, n, r, whole_register(value, mask)); }});
    }
}

void Hsdma::reset() {
    // Also forgets a channel 0 block end that take_ch0_end has not yet collected.
    state = {};
}

uint32_t Hsdma::count_of(std::size_t n) const {
    // A low half of 0 and a high half of 1 give 65536 transfers. The high half is widened before
    // the shift so that its top bit cannot land in a signed int's sign bit.
    return (state.regs[n][k_count_lo] | uint32_t{state.regs[n][k_count_hi]} << 16) & k_count_mask;
}

uint32_t Hsdma::source_of(std::size_t n) const {
    // The top four bits of the high register are ignored: 0xC123 over 0x5678 gives 0x01235678.
    return (state.regs[n][k_source_lo] | uint32_t{state.regs[n][k_source_hi]} << 16) & k_source_mask;
}

void Hsdma::write(Bus& bus, std::size_t n, std::size_t r, uint16_t value) {
    uint16_t& reg = state.regs[n][r];
    // Kept from before the store, because the start of channel 1 depends on the enable bit going
    // from 0 to 1. The store itself must come before the switch, since count_of and source_of read
    // the registers.
    const uint16_t old = reg;
    // The flags are write-one-to-clear; nothing sets them, so they stay 0.
    reg = r == k_flags ? static_cast<uint16_t>(old & ~value) : value;
    // Only the LCD (0) and sound (1) channels act; 2 and 3 keep their registers and nothing else.
    if (n > 1) return;
    bool& enabled = n == 0 ? state.ch0_enabled : state.ch1_enabled;
    uint32_t& count = n == 0 ? state.ch0_count : state.ch1_count;
    uint32_t& source = n == 0 ? state.ch0_source : state.ch1_source;
    switch (r) {
        case k_count_lo:
        // Rebuilt from both halves, so the guest may write them in either order; between the two
        // writes the count mixes new and old.
        case k_count_hi: count = count_of(n); break;
        case k_source_lo:
        case k_source_hi: source = source_of(n); break;
        case k_enable:
            enabled = (value & k_enable_bit) != 0;
            // Any write to the enable register, even one that clears the bit, reloads both fields
            // from the registers.
            count = count_of(n);
            source = source_of(n);
            // Channel 0 waits for the serial transmit write; channel 1 hands its block over at once.
            if (n == 1 && enabled && (old & k_enable_bit) == 0 && on_ch1_start) {
                if (events->listening()) tell_block(EventKind::dma_started, 1, source, count);
                // Comes last, once the fields are set, so that a hook that ends the block at once
                // through complete_ch1 does not have its clearing overwritten. Writing 1 again
                // while the channel runs does not get here, so a running block is not handed over
                // twice.
                on_ch1_start(bus, source, count);
            }
            break;
        default: break;
    }
}

// Clears registers and derived fields alike, so that a guest polling the enable register sees the
// end and its next write of 1 counts as a new start. The source keeps the block's start address,
// as channel 1 does not advance it here.
void Hsdma::complete_ch1() {
    auto& regs = state.regs[1];
    regs[k_enable] &= static_cast<uint16_t>(~k_enable_bit);
    regs[k_count_lo] = 0;
    regs[k_count_hi] = 0;
    state.ch1_enabled = false;
    state.ch1_count = 0;
    if (events->listening()) tell_block(EventKind::dma_ended, 1, 0, 0);
}

// Packs a block into the general event fields: the address carries the source, the value the
// channel and the width the transfer count. Callers check listening() first, and an end event
// carries 0 for source and count.
void Hsdma::tell_block(EventKind kind, uint32_t channel, uint32_t source, uint32_t count) const {
    events->tell({.kind = kind, .address = source, .value = channel, .width = count});
}

}  // namespace vantle

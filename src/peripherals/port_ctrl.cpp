/*
 * Maps the port registers onto a byte array and derives two side effects from it. The handlers
 * from attach store guest writes, and a change of the clock-source bit goes on to the clock
 * control. The button bytes are set by the machine instead, and update_key_interrupts then
 * compares them with the guest's patterns and raises the key sources.
 */
#include "peripherals/port_ctrl.h"

#include <array>
#include <utility>

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

namespace {

constexpr std::array<IoRegister, 16> k_registers{{
    {0x0402C0, 1, "port A configuration", "stored only"},
    {0x0402C1, 1, "keys A", "bit 3 SELECT, bit 4 START, 0 while pressed; read only"},
    {0x0402C3, 1, "port B configuration", "stored only"},
    {0x0402C4, 1, "keys B", "bits 0-5 right, left, down, up, B, A, 0 while pressed; read only"},
    {0x0402C6, 4, "port data", "stored only"},
    {0x0402CA, 1, "key input selection",
     "bits 0-1: the keys byte key input 0 watches, bits 2-3 key input 1's"},
    {0x0402CB, 1, "port data", "stored only"},
    {0x0402CC, 1, "key input 0 compare", "a 0 bit asks for its button pressed"},
    {0x0402CD, 1, "key input 1 compare", "as key input 0's"},
    {0x0402CE, 1, "key input 0 mask", "a 1 bit leaves its button out"},
    {0x0402CF, 1, "key input 1 mask", "as key input 0's"},
    {0x0402D0, 1, "port data", "stored only"},
    {0x0402D1, 1, "port function and clock source",
     "bit 7: the 24 MHz base clock while set, else 48 MHz; the rest stored only"},
    {0x0402D2, 7, "port data", "stored only"},
    {0x0402D9, 1, "port data and LCD line",
     "bit 1: the byte serial interface 3 sends is display data while set, else a command"},
    {0x0402DA, 6, "port data", "stored only"},
}};

// Byte pairs 0x0402C6-0x0402DF: plain storage, but for the clock-source bit.
constexpr uint32_t k_pairs_first = 0x0402C6;
constexpr uint32_t k_pairs_end = 0x0402E0;

}  // namespace

std::span<const IoRegister> PortCtrl::registers() {
    return k_registers;
}

// `clock` may be null, in which case the clock-source bit is only stored. The handlers refer to
// state.bytes in place, so this object must stay at its address once attached.
void PortCtrl::attach(Bus& bus, InterruptController& intc, ClockControl* clock) {
    intc_ = &intc;
    clock_ = clock;
    auto& bytes = state.bytes;
    // Every register reads as its two bytes, the empty ones 0x02 and 0x05 included, which no write reaches;
    // only a change of the clock-source bit reaches beyond the ports.
    const auto handler = [&bytes](std::size_t low, auto write) {
        return untimed(plain_register(&bytes[low], std::move(write)));
    };
    bus.register_io(k_base, handler(0, [&bytes](uint16_t value, uint16_t mask) {
                        // The high byte is keys A, which the guest cannot change, so only the low
                        // lane is taken.
                        if ((mask & k_low_byte) != 0) bytes[0] = static_cast<uint8_t>(value);
                    }));
    bus.register_io(k_base + 2, handler(2, [&bytes](uint16_t value, uint16_t mask) {
                        if ((mask & k_high_byte) != 0) bytes[3] = static_cast<uint8_t>(value >> 8);
                    }));
    bus.register_io(k_base + 4, handler(k_keys_b, nullptr));
    for (uint32_t slot = k_pairs_first; slot < k_pairs_end; slot += 2) {
        const std::size_t low = slot - k_base;
        // Only the slot holding the clock-source bit hands a change of it to the clock control.
        const bool clock_bits = low == (k_clock_source & ~std::size_t{1});
        IoHandler pair = handler(low, [this, low, clock_bits](uint16_t value, uint16_t mask) {
            // Read before the store, as select_clock_source finds a change by comparing the old
            // byte with the new one.
            const uint8_t before = state.bytes[k_clock_source];
            for_each_byte(value, mask,
                          [this, low](uint32_t lane, uint8_t b) { state.bytes[low + lane] = b; });
            if (clock_bits) select_clock_source(before);
        });
        pair.untimed_writes = !clock_bits;
        bus.register_io(slot, std::move(pair));
    }
}

// Buttons go back to released (0xFF) and the clock-source bit to set; the clock control is not
// called.
void PortCtrl::reset() {
    state = {};
}

void PortCtrl::select_clock_source(uint8_t before) {
    const uint8_t now = state.bytes[k_clock_source];
    // Bit 7 alone counts: going from 0x80 to 0x00 selects 48 MHz, while 0x80 to 0x81 is no change
    // for the clock.
    if (clock_ == nullptr || ((before ^ now) & 0x80) == 0) return;
    clock_->set_base_clock((now & 0x80) != 0);
}

void PortCtrl::update_key_interrupts() {
    if (intc_ == nullptr) return;
    const auto& p = state.bytes;
    for (std::size_t k = 0; k < 2; ++k) {
        // A selection byte of 0x04 gives key input 0 the value 0, keys A, and key input 1 the
        // value 1, keys B. Values 2 and 3 watch neither byte and compare against 0.
        const uint32_t select = (p[k_key_select] >> (2 * k)) & 3;
        const uint8_t input = select == 0 ? p[k_keys_a] : select == 1 ? p[k_keys_b] : 0;
        // With mask 0xEF and compare 0x00 only bit 4 takes part: pressing START turns keys A from
        // 0xFF to 0xEF, and both sides become 0. A mask of 0xFF leaves nothing to compare, so it
        // matches.
        const uint8_t mask = p[k_key_mask0 + k];
        // A level match: the source is raised again on every evaluation while the buttons match.
        if ((input & ~mask) == (p[k_key_compare0 + k] & ~mask))
            intc_->raise(k == 0 ? IrqSource::key0 : IrqSource::key1);
    }
}

}  // namespace vantle

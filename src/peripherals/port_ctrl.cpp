#include "peripherals/port_ctrl.h"

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

namespace {

// Register bytes of the key-input interrupts.
constexpr std::size_t k_key_select = 8;     // bits 0-1: key input 0's byte, bits 2-3: key input 1's
constexpr std::size_t k_key_compare0 = 10;  // 0 bits ask for a pressed button
constexpr std::size_t k_key_mask0 = 12;     // 1 bits leave a button out of the match
constexpr int32_t k_key_source0 = 4;        // key input 1 follows at +1, with compare and mask at +1

// Byte pairs 0x0402C6-0x0402DF: P[4] onwards, two per halfword slot.
constexpr uint32_t k_pairs_first = 0x0402C6;
constexpr uint32_t k_pairs_end = 0x0402E0;
constexpr uint32_t k_gpio_first = 0x0402D0;  // holds the clock-source bit

}  // namespace

void PortCtrl::attach(Bus& bus, InterruptController& intc, ClockControl* clock) {
    intc_ = &intc;
    clock_ = clock;
    // Port A configuration (low) and keys_a (high, read-only).
    bus.register_io(k_base, {[this](uint32_t) {
                                 return static_cast<uint16_t>(state.bytes[0] | state.bytes[k_keys_a] << 8);
                             },
                             [this](uint32_t a, uint16_t v) {
                                 if ((a & 1) == 0) state.bytes[0] = static_cast<uint8_t>(v);
                             },
                             {}});
    // Port B configuration sits in the high byte; the low byte reads 0.
    bus.register_io(k_base + 2,
                    {[this](uint32_t) { return static_cast<uint16_t>(state.bytes[2] << 8); },
                     [this](uint32_t, uint16_t v) { state.bytes[2] = static_cast<uint8_t>(v >> 8); },
                     [this](uint32_t a, uint8_t b) {
                         if ((a & 1) != 0) state.bytes[2] = b;
                     }});
    // keys_b, read-only; the high byte reads 0.
    bus.register_io(k_base + 4, {[this](uint32_t) { return uint16_t{state.bytes[k_keys_b]}; }, {}, {}});

    for (uint32_t slot = k_pairs_first; slot < k_pairs_end; slot += 2) {
        const std::size_t low = slot - k_base - 2;
        const bool clock_bits = slot == k_gpio_first;
        bus.register_io(slot, {[this, low](uint32_t) {
                                   return static_cast<uint16_t>(state.bytes[low] | state.bytes[low + 1] << 8);
                               },
                               [this, low, clock_bits](uint32_t, uint16_t v) {
                                   const uint8_t before = state.bytes[k_clock_source];
                                   state.bytes[low] = static_cast<uint8_t>(v);
                                   state.bytes[low + 1] = static_cast<uint8_t>(v >> 8);
                                   if (clock_bits) select_clock_source(before);
                               },
                               [this, low, clock_bits](uint32_t a, uint8_t b) {
                                   const uint8_t before = state.bytes[k_clock_source];
                                   state.bytes[low + (a & 1)] = b;
                                   if (clock_bits) select_clock_source(before);
                               }});
    }
}

void PortCtrl::reset() {
    state = {};
}

void PortCtrl::select_clock_source(uint8_t before) {
    const uint8_t now = state.bytes[k_clock_source];
    if (clock_ == nullptr || ((before ^ now) & 0x80) == 0) return;
    clock_->set_base_clock((now & 0x80) != 0);
}

void PortCtrl::update_key_interrupts() {
    if (intc_ == nullptr) return;
    const auto& p = state.bytes;
    for (std::size_t k = 0; k < 2; ++k) {
        const uint32_t select = (p[k_key_select] >> (2 * k)) & 3;
        const uint8_t input = select == 0 ? p[k_keys_a] : select == 1 ? p[k_keys_b] : 0;
        const uint8_t mask = p[k_key_mask0 + k];
        // A level match: the source is raised again on every evaluation while the buttons match.
        if ((input & ~mask) == (p[k_key_compare0 + k] & ~mask))
            intc_->raise(k_key_source0 + static_cast<int32_t>(k));
    }
}

}  // namespace vantle

#include "peripherals/port_ctrl.h"

#include <utility>

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

namespace {

// Byte pairs 0x0402C6-0x0402DF: plain storage, but for the clock-source bit.
constexpr uint32_t k_pairs_first = 0x0402C6;
constexpr uint32_t k_pairs_end = 0x0402E0;

}  // namespace

void PortCtrl::attach(Bus& bus, InterruptController& intc, ClockControl* clock) {
    intc_ = &intc;
    clock_ = clock;
    auto& bytes = state.bytes;
    // Every register reads as its two bytes, the empty ones 0x02 and 0x05 included, which no write reaches;
    // only a change of the clock-source bit reaches beyond the ports.
    const auto handler = [&bytes](const char* name, std::size_t low, auto write) {
        return untimed(plain_register(name, &bytes[low], std::move(write)));
    };
    bus.register_io(k_base,
                    handler("port A configuration and keys A", 0, [&bytes](uint16_t value, uint16_t mask) {
                        if ((mask & k_low_byte) != 0) bytes[0] = static_cast<uint8_t>(value);
                    }));
    bus.register_io(k_base + 2, handler("port B configuration", 2, [&bytes](uint16_t value, uint16_t mask) {
                        if ((mask & k_high_byte) != 0) bytes[3] = static_cast<uint8_t>(value >> 8);
                    }));
    bus.register_io(k_base + 4, handler("keys B", k_keys_b, nullptr));
    for (uint32_t slot = k_pairs_first; slot < k_pairs_end; slot += 2) {
        const std::size_t low = slot - k_base;
        // Only the slot holding the clock-source bit hands a change of it to the clock control.
        const bool clock_bits = low == (k_clock_source & ~std::size_t{1});
        IoHandler pair = handler(
            "port data and key interrupts", low, [this, low, clock_bits](uint16_t value, uint16_t mask) {
                const uint8_t before = state.bytes[k_clock_source];
                for_each_byte(value, mask,
                              [this, low](uint32_t lane, uint8_t b) { state.bytes[low + lane] = b; });
                if (clock_bits) select_clock_source(before);
            });
        pair.untimed_writes = !clock_bits;
        bus.register_io(slot, std::move(pair));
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
            intc_->raise(k == 0 ? IrqSource::key0 : IrqSource::key1);
    }
}

}  // namespace vantle

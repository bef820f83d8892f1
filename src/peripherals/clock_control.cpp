#include "peripherals/clock_control.h"

#include <utility>

#include "bus/bus.h"

namespace vantle {

// Every handler call counts as a change, once per byte it takes or a byte write it ignores, but not a
// write that reaches only a byte with no register: a timer rereads its period after anything touched
// these registers.
void ClockControl::attach(Bus& bus) {
    // Every register reads as its two bytes, those no register owns being 0.
    const auto plain = [this](const char* name, uint32_t address, auto write) {
        return plain_register(name, &state.bytes[address - k_prescaler], std::move(write));
    };
    // A register in the low byte of its halfword; the high byte holds nothing.
    const auto low_byte_only = [this, &plain](const char* name, uint32_t address) {
        return plain(name, address, [this, address](uint16_t value, uint16_t mask) {
            if ((mask & k_low_byte) == 0) return;
            store(address, static_cast<uint8_t>(value));
            ++state.change_counter;
        });
    };
    bus.register_io(k_prescaler, low_byte_only("prescaler control", k_prescaler));
    bus.register_io(k_control_5 - 1,
                    plain("prescaler control 5", k_control_5 - 1, [this](uint16_t value, uint16_t mask) {
                        if ((mask & k_high_byte) != 0) store(k_control_5, static_cast<uint8_t>(value >> 8));
                        ++state.change_counter;
                    }));
    // Timer clock selections 0x040146-0x04014D: plain byte pairs.
    for (uint32_t low = k_timer8_direct; low < k_select_last; low += 2) {
        bus.register_io(low, plain("timer clock selection", low, [this, low](uint16_t value, uint16_t mask) {
                            for_each_byte(value, mask, [this, low](uint32_t lane, uint8_t b) {
                                store(low + lane, b);
                                ++state.change_counter;
                            });
                        }));
    }
    bus.register_io(k_select_last, low_byte_only("timer clock selection", k_select_last));
    bus.register_io(k_clock_option, low_byte_only("clock option", k_clock_option));
}

void ClockControl::reset() {
    state.bytes.fill(0);
    state.base_is_24mhz = true;
    ++state.change_counter;
}

void ClockControl::set_base_clock(bool is_24mhz) {
    if (is_24mhz == state.base_is_24mhz) return;
    state.base_is_24mhz = is_24mhz;
    ++state.change_counter;
}

uint64_t ClockControl::tick_period(uint32_t nibble, const DivisionTable& table) const {
    if ((nibble & 8) == 0) return 0;
    const uint64_t input = base_hz() / table[nibble & 7];
    return (input + cpu_clock_hz() - 1) / input;
}

}  // namespace vantle

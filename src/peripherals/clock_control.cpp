#include "peripherals/clock_control.h"

#include <array>
#include <utility>

#include "bus/bus.h"

namespace vantle {

namespace {

constexpr std::array<IoRegister, 12> k_registers{{
    {0x040140, 1, "prescaler control", "stored only"},
    {0x040145, 1, "prescaler control 5", "stored only"},
    {0x040146, 1, "8-bit timer direct clock", "bit c: 8-bit timer c counts every CPU cycle"},
    {0x040147, 1, "16-bit timer 0 clock selection",
     "bits 0-2 and 4-6: two prescaler divisions, bits 3 and 7 enable them; the timer's control bit 3 picks "
     "one"},
    {0x040148, 1, "16-bit timer 1 clock selection", "as timer 0's"},
    {0x040149, 1, "16-bit timer 2 clock selection", "as timer 0's"},
    {0x04014A, 1, "16-bit timer 3 clock selection", "as timer 0's"},
    {0x04014B, 1, "16-bit timer 4 clock selection", "as timer 0's"},
    {0x04014C, 1, "16-bit timer 5 clock selection", "as timer 0's"},
    {0x04014D, 1, "8-bit timers 0 and 1 clock selection",
     "bits 0-2 timer 0's prescaler division, bit 3 enables it; bits 4-7 the same for timer 1"},
    {0x04014E, 1, "8-bit timers 2 and 3 clock selection", "bits 0-3 timer 2's, bits 4-7 timer 3's"},
    {0x040180, 1, "clock option", "bits 6-7: the CPU clock is the base clock divided by 1, 2, 4 or 8"},
}};

}  // namespace

std::span<const IoRegister> ClockControl::registers() {
    return k_registers;
}

// Every handler call counts as a change, once per byte it takes or a byte write it ignores, but not a
// write that reaches only a byte with no register: a timer rereads its period after anything touched
// these registers.
void ClockControl::attach(Bus& bus) {
    // Every register reads as its two bytes, those no register owns being 0.
    const auto plain = [this](uint32_t address, auto write) {
        return plain_register(&state.bytes[address - k_prescaler], std::move(write));
    };
    // A register in the low byte of its halfword; the high byte holds nothing.
    const auto low_byte_only = [this, &plain](uint32_t address) {
        return plain(address, [this, address](uint16_t value, uint16_t mask) {
            if ((mask & k_low_byte) == 0) return;
            store(address, static_cast<uint8_t>(value));
            ++state.change_counter;
        });
    };
    bus.register_io(k_prescaler, low_byte_only(k_prescaler));
    bus.register_io(k_control_5 - 1, plain(k_control_5 - 1, [this](uint16_t value, uint16_t mask) {
                        if ((mask & k_high_byte) != 0) store(k_control_5, static_cast<uint8_t>(value >> 8));
                        ++state.change_counter;
                    }));
    // Timer clock selections 0x040146-0x04014D: plain byte pairs.
    for (uint32_t low = k_timer8_direct; low < k_select_last; low += 2) {
        bus.register_io(low, plain(low, [this, low](uint16_t value, uint16_t mask) {
                            for_each_byte(value, mask, [this, low](uint32_t lane, uint8_t b) {
                                store(low + lane, b);
                                ++state.change_counter;
                            });
                        }));
    }
    bus.register_io(k_select_last, low_byte_only(k_select_last));
    bus.register_io(k_clock_option, low_byte_only(k_clock_option));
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

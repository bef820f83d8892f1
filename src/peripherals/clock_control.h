#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bus/io_register.h"

namespace vantle {

class Bus;

// One prescaler division table: the divisor each value 0-7 of a selection nibble's bits 0-2 chooses.
using DivisionTable = std::array<uint32_t, 8>;

// The chip's clock registers: the CPU clock (a 48 or 24 MHz base divided by 1, 2, 4 or 8) and the
// prescaler selections that clock the timers. Timers key their cached tick periods on `change_counter`.
class ClockControl {
  public:
    static constexpr uint32_t k_base_48mhz = 48000000;
    static constexpr uint32_t k_base_24mhz = 24000000;
    // Register byte addresses.
    static constexpr uint32_t k_prescaler = 0x040140;       // prescaler control, the lowest register byte
    static constexpr uint32_t k_control_5 = 0x040145;       // the odd byte of 0x040144
    static constexpr uint32_t k_timer8_direct = 0x040146;   // bit c: 8-bit timer c counts every CPU cycle
    static constexpr uint32_t k_timer16_select = 0x040147;  // + c: 16-bit timer c's two nibbles
    static constexpr uint32_t k_timer8_select = 0x04014D;   // + c / 2: 8-bit timer c, low nibble for even c
    static constexpr uint32_t k_select_last = 0x04014E;
    static constexpr uint32_t k_clock_option = 0x040180;  // bits 6-7: CPU clock divider exponent

    struct State {
        // Register bytes by address, from k_prescaler to the high byte of k_clock_option's halfword; the
        // bytes no register owns stay 0.
        std::array<uint8_t, k_clock_option - k_prescaler + 2> bytes{};
        bool base_is_24mhz = true;
        uint32_t change_counter = 0;  // grows with every register access and base change
        bool operator==(const State&) const = default;
    };

    ClockControl() = default;
    ClockControl(const ClockControl&) = delete;
    ClockControl& operator=(const ClockControl&) = delete;

    void attach(Bus& bus);
    // Registers to 0 and the 24 MHz base; counts as a change.
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    uint32_t cpu_clock_hz() const { return base_hz() >> ((byte(k_clock_option) >> 6) & 3); }
    // The ports' port-0 bit 7 selects the base.
    void set_base_clock(bool is_24mhz);

    // CPU cycles per tick of a timer clocked by `nibble` through `table`; 0 while the nibble's enable
    // bit (bit 3) is clear. The ceiling of the CPU clock over the prescaled input clock.
    uint64_t tick_period(uint32_t nibble, const DivisionTable& table) const;

    // The register byte at `address`; 0 for an address outside the registers.
    uint8_t byte(uint32_t address) const {
        return address - k_prescaler < state.bytes.size() ? state.bytes[address - k_prescaler] : 0;
    }
    uint32_t change_counter() const { return state.change_counter; }

    State state;

  private:
    uint32_t base_hz() const { return state.base_is_24mhz ? k_base_24mhz : k_base_48mhz; }
    void store(uint32_t address, uint8_t value) { state.bytes[address - k_prescaler] = value; }
};

}  // namespace vantle

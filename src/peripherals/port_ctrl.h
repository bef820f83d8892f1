#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bus/io_register.h"

namespace vantle {

class Bus;
class ClockControl;
class InterruptController;

// The input and I/O port registers at 0x0402C0-0x0402DF: the handheld's eight buttons as two
// active-low input bytes with their key-input interrupts, the clock-source bit passed to the clock
// control and the LCD's command/data line. Everything else is storage.
class PortCtrl {
  public:
    static constexpr uint32_t k_base = 0x0402C0;
    // Offsets from k_base of the bytes with a meaning of their own; they index State::bytes.
    static constexpr std::size_t k_keys_a = 0x01;  // bit 3 SELECT, bit 4 START
    static constexpr std::size_t k_keys_b = 0x04;  // right, left, down, up, B, A in bits 0-5
    static constexpr std::size_t k_key_select =
        0x0A;  // bits 0-1: key input 0's byte, bits 2-3: key input 1's
    static constexpr std::size_t k_key_compare0 = 0x0C;  // 0 bits ask for a pressed button; key input 1 at +1
    static constexpr std::size_t k_key_mask0 = 0x0E;     // 1 bits leave a button out; key input 1 at +1
    static constexpr std::size_t k_clock_source = 0x11;  // bit 7: set = 24 MHz source
    static constexpr std::size_t k_lcd_line = 0x19;      // bit 1: set = LCD data, clear = command

    struct State {
        // The register bytes by offset from k_base; 0x02 and 0x05 hold nothing and read 0.
        std::array<uint8_t, 0x20> bytes = [] {
            std::array<uint8_t, 0x20> power_on{};
            power_on[k_keys_a] = 0xFF;
            power_on[k_keys_b] = 0xFF;
            power_on[k_clock_source] = 0x80;
            return power_on;
        }();
        bool operator==(const State&) const = default;
    };

    PortCtrl() = default;
    PortCtrl(const PortCtrl&) = delete;
    PortCtrl& operator=(const PortCtrl&) = delete;

    void attach(Bus& bus, InterruptController& intc, ClockControl* clock);
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    // The machine's input at the start of each frame: keys_a, an evaluation, keys_b, an evaluation.
    void set_keys_a(uint8_t value) { state.bytes[k_keys_a] = value; }
    void set_keys_b(uint8_t value) { state.bytes[k_keys_b] = value; }
    uint8_t keys_a() const { return state.bytes[k_keys_a]; }
    uint8_t keys_b() const { return state.bytes[k_keys_b]; }
    // Raises key input 0 and 1 (sources 4 and 5) while the buttons match their patterns.
    void update_key_interrupts();

    // Whether the byte serial interface 3 sends is LCD display data (else a command).
    bool lcd_data() const { return (state.bytes[k_lcd_line] & 0x02) != 0; }

    State state;

  private:
    // After a write to 0x0402D0/0x0402D1: hands a changed bit 7 of 0x0402D1 to the clock control.
    void select_clock_source(uint8_t before);

    InterruptController* intc_ = nullptr;
    ClockControl* clock_ = nullptr;
};

}  // namespace vantle

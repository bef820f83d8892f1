#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bus/io_register.h"

namespace vantle {

class Bus;
class Cpu;

// The bus control unit's registers. Mostly storage for the boot code; the wait states of the flash
// (area 10) and external-RAM (area 4) windows go to the bus, and the trap table base to the CPU.
class BcuAreaCtrl {
  public:
    // Indices into State::regs.
    static constexpr int32_t k_areas_10_9 = 3;  // bits 0-2: flash window wait states
    static constexpr int32_t k_areas_6_4 = 5;   // bits 0-2: external-RAM window wait states

    struct State {
        // 0x048120, 0x048122, 0x048124, 0x048126, 0x048128, 0x04812A, 0x04812E, 0x048130, 0x048132.
        std::array<uint16_t, 9> regs{0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0, 0, 0};
        uint32_t trap_base = 0x000C0000;  // low half 0x048134, high half 0x048136
        bool operator==(const State&) const = default;
    };

    BcuAreaCtrl() = default;
    BcuAreaCtrl(const BcuAreaCtrl&) = delete;
    BcuAreaCtrl& operator=(const BcuAreaCtrl&) = delete;

    // Pushes nothing: until the guest programs the unit, the bus and the CPU keep their own settings.
    void attach(Bus& bus, Cpu& cpu);
    // Power-on values, pushed into the bus and the CPU.
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    State state;

  private:
    void store(int32_t index, uint16_t value);
    void set_trap_base(uint32_t base);

    Bus* bus_ = nullptr;
    Cpu* cpu_ = nullptr;
};

}  // namespace vantle

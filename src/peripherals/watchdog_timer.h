#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "bus/io_register.h"

namespace vantle {

class Bus;
class ClockControl;

// While enabled, raises the non-maskable interrupt once a millisecond of CPU time; nothing the guest
// writes postpones it.
class WatchdogTimer {
  public:
    using Nmi = std::function<void(int32_t vector, int32_t level)>;

    static constexpr int32_t k_nmi_vector = 7;

    struct State {
        std::array<uint8_t, 2> regs{};  // 0x040170, 0x040171; bit 1 of 0x040171 enables
        uint64_t deadline = 0;          // cycle of the next NMI while enabled
        bool operator==(const State&) const = default;
    };

    WatchdogTimer() = default;
    WatchdogTimer(const WatchdogTimer&) = delete;
    WatchdogTimer& operator=(const WatchdogTimer&) = delete;

    void attach(Bus& bus, const ClockControl& clock, Nmi nmi);
    void reset() { state = State{}; }
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    void step(uint64_t t);

    bool enabled() const { return (state.regs[1] & 0x02) != 0; }
    uint64_t deadline() const { return state.deadline; }

    State state;

  private:
    const ClockControl* clock_ = nullptr;
    Nmi nmi_;
};

}  // namespace vantle

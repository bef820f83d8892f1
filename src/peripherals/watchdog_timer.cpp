#include "peripherals/watchdog_timer.h"

#include <array>
#include <utility>

#include "bus/bus.h"
#include "peripherals/clock_control.h"

namespace vantle {

namespace {

constexpr std::array<IoRegister, 2> k_registers{{
    {0x040170, 1, "write protect", "stored only"},
    {0x040171, 1, "enable", "bit 1: raise the NMI once a millisecond; the rest stored only"},
}};

}  // namespace

std::span<const IoRegister> WatchdogTimer::registers() {
    return k_registers;
}

void WatchdogTimer::attach(Bus& bus, const ClockControl& clock, Nmi nmi) {
    clock_ = &clock;
    nmi_ = std::move(nmi);
    // Bit 1 of the high byte enables; everything else is stored only.
    bus.register_io(0x040170, plain_register(state.regs.data(), [this](uint16_t value, uint16_t mask) {
                        for_each_byte(value, mask,
                                      [this](uint32_t lane, uint8_t byte) { state.regs[lane] = byte; });
                    }));
}

void WatchdogTimer::step(uint64_t t) {
    const uint64_t period = clock_->cpu_clock_hz() / 1000;
    // While disabled the deadline stays a period ahead of the last step, so the first NMI after enabling
    // comes no sooner than that.
    if (!enabled()) {
        state.deadline = t + period;
        return;
    }
    if (t < state.deadline) return;
    state.deadline = t + period;
    nmi_(k_nmi_vector, 0);
}

}  // namespace vantle

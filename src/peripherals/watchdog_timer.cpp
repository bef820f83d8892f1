#include "peripherals/watchdog_timer.h"

#include <utility>

#include "bus/bus.h"
#include "peripherals/clock_control.h"

namespace vantle {

void WatchdogTimer::attach(Bus& bus, const ClockControl& clock, Nmi nmi) {
    clock_ = &clock;
    nmi_ = std::move(nmi);
    // Bit 1 of the high byte enables; everything else is stored only.
    bus.register_io(
        0x040170,
        plain_register("write protect and enable", state.regs.data(), [this](uint16_t value, uint16_t mask) {
            for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) { state.regs[lane] = byte; });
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

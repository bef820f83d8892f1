#include "machine/vantle_peripherals.h"

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {

void VantlePeripherals::attach(Bus& bus, Cpu& cpu) {
    intc.attach(bus, [&cpu](int32_t vector, int32_t level) { cpu.request_interrupt(vector, level); });
}

void VantlePeripherals::advance([[maybe_unused]] uint64_t t) {
    next_event_valid = false;
}

uint64_t VantlePeripherals::next_event() {
    if (next_event_valid) return next_event_cache;
    next_event_cache = k_no_event;
    next_event_valid = true;
    return next_event_cache;
}

void VantlePeripherals::reset() {
    intc.reset();
    next_event_valid = false;
    active_timers = 0;
}

}  // namespace vantle

#include "machine/vantle_peripherals.h"

#include <algorithm>
#include <bit>

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {

namespace {

// Calls `visit` with the index of every set bit of `bits`, lowest first.
template <typename Visit>
void for_each_bit(uint32_t bits, Visit visit) {
    for (; bits != 0; bits &= bits - 1)
        visit(static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

void VantlePeripherals::attach(Bus& bus, Cpu& cpu) {
    const auto request = [&cpu](int32_t vector, int32_t level) { cpu.request_interrupt(vector, level); };
    intc.attach(bus, request);
    clock.attach(bus);
    for (std::size_t c = 0; c < timer8.size(); ++c)
        timer8[c].attach(static_cast<int32_t>(c), active_timers, bus, intc, clock);
    for (std::size_t c = 0; c < timer16.size(); ++c)
        timer16[c].attach(static_cast<int32_t>(c), active_timers, bus, intc, clock);
    ports.attach(bus, intc, &clock);
    bcu.attach(bus, cpu);
    // The watchdog's NMI takes the same road into the CPU as the controller's requests.
    watchdog.attach(bus, clock, request);
    clock_timer.attach(bus, intc, clock);
    for (int channel = 0; channel < 4; ++channel)
        hsdma.register_channel(bus, channel);
    sif3.attach(bus, intc, hsdma);
    // Serial interface 3 shifts its bytes out to the LCD controller, which reads the port's
    // command/data line.
    lcd.attach(ports);
    sif3.on_txd = [this](uint8_t byte) { lcd.receive(byte); };
}

void VantlePeripherals::advance(uint64_t t) {
    for_each_bit(active_timers & k_timer16_bits, [&](std::size_t c) { timer16[c].catch_up(t); });
    for_each_bit((active_timers >> k_timer8_shift) & k_timer8_bits,
                 [&](std::size_t c) { timer8[c].catch_up(t); });
    watchdog.step(t);
    clock_timer.step(t);
    if (sound.active() && t >= sound.done_at()) sound.end_block();
    next_event_valid = false;
}

uint64_t VantlePeripherals::next_event() {
    if (next_event_valid) return next_event_cache;
    uint64_t event = clock_timer.next_tick();
    for_each_bit(active_timers & k_timer16_bits,
                 [&](std::size_t c) { event = std::min(event, timer16[c].event_time()); });
    for_each_bit((active_timers >> k_timer8_shift) & k_timer8_bits,
                 [&](std::size_t c) { event = std::min(event, timer8[c].next_underflow()); });
    if (watchdog.enabled()) event = std::min(event, watchdog.deadline());
    if (sound.active()) event = std::min(event, sound.done_at());
    next_event_cache = event;
    next_event_valid = true;
    return event;
}

void VantlePeripherals::reset() {
    intc.reset();
    clock.reset();
    for (Timer8bit& timer : timer8)
        timer.reset();
    for (Timer16bit& timer : timer16)
        timer.reset();
    // The clock timer's first tick is one period of the freshly reset clock away.
    clock_timer.reset();
    watchdog.reset();
    hsdma.reset();
    sif3.reset();
    // Empties the sample queue and forgets the block in flight.
    sound.reset();
    next_event_valid = false;
    active_timers = 0;
    // Pushes its power-on waits into the bus and its trap table base into the CPU; the CPU's own reset,
    // which follows, sets the base back to 0x400.
    bcu.reset();
    ports.reset();
    lcd.reset();
}

}  // namespace vantle

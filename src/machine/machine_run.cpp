// The CPU's loop as the machine runs it, instantiated here with the machine's own writes.

#include "cpu/plain_run.h"
#include "flash/sst39vf.h"
#include "machine/machine.h"

namespace vantle {

namespace {

// The writes the CPU's loop makes for the machine, each exactly as the bus would make it, through the very
// function the register's own handler calls. A byte of the interrupt controller's factor flags is made
// inline, as programs write them again and again, and so are the clock timer's control byte and the flash's
// command writes; every other register write takes the bus's tables.
struct MachineWrites {
    Bus& bus;
    InterruptController& intc;
    ClockTimer& clock_timer;
    Sst39vf* sst39vf;

    template <uint32_t Width>
    bool untimed(uint32_t address, uint32_t value) {
        if constexpr (Width == 1) {
            const uint32_t m = address & k_address_mask;
            if (m == ClockTimer::k_base + 1) {
                clock_timer.write_control(static_cast<uint8_t>(value));
                return true;
            }
            const uint32_t flags = m - (InterruptController::k_base + InterruptController::k_flags_offset);
            if (flags < InterruptController::k_flags_bytes) {
                intc.write_flags(InterruptController::k_flags_offset + flags, static_cast<uint8_t>(value));
                return true;
            }
        }
        return bus.write_untimed<Width>(address, value);
    }
    // The flash's command writes inline where the part fitted is the SST39VF, as a machine's always is once
    // an image is loaded.
    [[gnu::always_inline]] int32_t flash16(uint32_t address, uint16_t value) {
        return sst39vf != nullptr ? bus.write_flash16(*sst39vf, address, value)
                                  : bus.write_flash16(address, value);
    }
};

}  // namespace

void Machine::run_cpu(uint64_t& cycle_counter, uint64_t until) {
    MachineWrites writes{bus, intc, clock_timer, dynamic_cast<Sst39vf*>(&bus.flash())};
    cpu.run(cycle_counter, until, writes);
}

}  // namespace vantle

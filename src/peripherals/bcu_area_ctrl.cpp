/*
 * Exposes the bus control unit as 16-bit I/O registers backed by `state`, and forwards the few
 * values that affect emulation. Guest writes go through `store` or `set_trap_base`, which record
 * the value and then pass wait states to the bus or the base to the CPU. `attach` must come first,
 * since the handlers and `reset` use the pointers it saves.
 */
#include "peripherals/bcu_area_ctrl.h"

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {

namespace {

constexpr int32_t k_wait_mask = 7;

}  // namespace

// No register has byte lanes: a byte at either address writes the whole register with the byte
// zero-extended.
void BcuAreaCtrl::attach(Bus& bus, Cpu& cpu) {
    bus_ = &bus;
    cpu_ = &cpu;
    const auto storage = [this](const char* name, int32_t index) {
        return IoHandler{
            name, [this, index] { return state.regs[index]; },
            [this, index](uint16_t value, uint16_t mask) { store(index, whole_register(value, mask)); }};
    };
    // Reads give 0 and writes are dropped, so these addresses keep no state.
    const auto unmodelled = [] {
        return IoHandler{"unmodelled", [] { return uint16_t{0}; }, [](uint16_t, uint16_t) {}};
    };
    bus.register_io(0x048120, storage("areas 18-15 set-up", 0));
    bus.register_io(0x048122, storage("areas 14-13 set-up", 1));
    bus.register_io(0x048124, storage("areas 12-11 set-up", 2));
    bus.register_io(0x048126, storage("areas 10-9 set-up", k_areas_10_9));  // flash wait states
    bus.register_io(0x048128, storage("areas 8-7 set-up", 4));
    bus.register_io(0x04812A, storage("areas 6-4 set-up", k_areas_6_4));  // external-RAM wait states
    bus.register_io(0x04812C, unmodelled());
    bus.register_io(0x04812E, storage("bus control", 6));
    bus.register_io(0x048130, storage("DRAM timing set-up", 7));
    bus.register_io(0x048132, storage("access control", 8));
    // The CPU takes the whole trap table base after either half.
    bus.register_io(0x048134,
                    {"trap table base low", [this] { return static_cast<uint16_t>(state.trap_base); },
                     [this](uint16_t value, uint16_t mask) {
                         // The untouched half is kept: with base 0x000C0000, writing 0x0400 here
                         // gives the CPU 0x000C0400 at once, before any write to the high half.
                         set_trap_base((state.trap_base & 0xFFFF0000) | whole_register(value, mask));
                     }});
    bus.register_io(
        0x048136,
        {"trap table base high", [this] { return static_cast<uint16_t>(state.trap_base >> 16); },
         [this](uint16_t value, uint16_t mask) {
             set_trap_base((state.trap_base & 0x0000FFFF) | uint32_t{whole_register(value, mask)} << 16);
         }});
    bus.register_io(0x048138, unmodelled());
    bus.register_io(0x04813A, unmodelled());
}

// The defaults are restored first because the pushes read them: 0x7777 & 7 gives both windows 7
// wait states.
void BcuAreaCtrl::reset() {
    state = State{};
    bus_->flash_wait = state.regs[k_areas_10_9] & k_wait_mask;
    bus_->ext_ram_wait = state.regs[k_areas_6_4] & k_wait_mask;
    cpu_->set_trap_table_base(state.trap_base);
}

// Wait states take effect at the bus's next access.
void BcuAreaCtrl::store(int32_t index, uint16_t value) {
    // All 16 bits are kept for reading back, though only bits 0-2 reach the bus: 0x7775 in a
    // wait-state register reads back whole and sets 5 wait states.
    state.regs[index] = value;
    if (index == k_areas_10_9) bus_->flash_wait = value & k_wait_mask;
    if (index == k_areas_6_4) bus_->ext_ram_wait = value & k_wait_mask;
}

void BcuAreaCtrl::set_trap_base(uint32_t base) {
    state.trap_base = base;
    cpu_->set_trap_table_base(base);
}

}  // namespace vantle

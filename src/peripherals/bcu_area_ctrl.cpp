#include "peripherals/bcu_area_ctrl.h"

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {

namespace {

constexpr int32_t k_wait_mask = 7;

}  // namespace

// No register takes byte writes of its own: a byte at either address writes the whole register with the
// byte zero-extended, whatever the address.
void BcuAreaCtrl::attach(Bus& bus, Cpu& cpu) {
    bus_ = &bus;
    cpu_ = &cpu;
    const auto storage = [this](int32_t index) {
        return IoHandler{[this, index](uint32_t) { return state.regs[index]; },
                         [this, index](uint32_t, uint16_t v) { store(index, v); },
                         {}};
    };
    const auto unmodelled = [] {
        return IoHandler{[](uint32_t) { return uint16_t{0}; }, [](uint32_t, uint16_t) {}, {}};
    };
    bus.register_io(0x048120, storage(0));             // areas 18-15 set-up
    bus.register_io(0x048122, storage(1));             // areas 14-13 set-up
    bus.register_io(0x048124, storage(2));             // areas 12-11 set-up
    bus.register_io(0x048126, storage(k_areas_10_9));  // areas 10-9 set-up: flash wait states
    bus.register_io(0x048128, storage(4));             // areas 8-7 set-up
    bus.register_io(0x04812A, storage(k_areas_6_4));   // areas 6-4 set-up: external-RAM wait states
    bus.register_io(0x04812C, unmodelled());
    bus.register_io(0x04812E, storage(6));  // bus control
    bus.register_io(0x048130, storage(7));  // DRAM timing set-up
    bus.register_io(0x048132, storage(8));  // access control
    // Trap table base, low and high halves; the CPU takes the whole base after either half.
    bus.register_io(0x048134,
                    {[this](uint32_t) { return static_cast<uint16_t>(state.trap_base); },
                     [this](uint32_t, uint16_t v) { set_trap_base((state.trap_base & 0xFFFF0000) | v); },
                     {}});
    bus.register_io(0x048136, {[this](uint32_t) { return static_cast<uint16_t>(state.trap_base >> 16); },
                               [this](uint32_t, uint16_t v) {
                                   set_trap_base((state.trap_base & 0x0000FFFF) | uint32_t{v} << 16);
                               },
                               {}});
    bus.register_io(0x048138, unmodelled());
    bus.register_io(0x04813A, unmodelled());
}

void BcuAreaCtrl::reset() {
    state = State{};
    bus_->flash_wait = state.regs[k_areas_10_9] & k_wait_mask;
    bus_->ext_ram_wait = state.regs[k_areas_6_4] & k_wait_mask;
    cpu_->set_trap_table_base(state.trap_base);
}

// Wait states take effect at the bus's next access.
void BcuAreaCtrl::store(int32_t index, uint16_t value) {
    state.regs[index] = value;
    if (index == k_areas_10_9) bus_->flash_wait = value & k_wait_mask;
    if (index == k_areas_6_4) bus_->ext_ram_wait = value & k_wait_mask;
}

void BcuAreaCtrl::set_trap_base(uint32_t base) {
    state.trap_base = base;
    cpu_->set_trap_table_base(base);
}

}  // namespace vantle

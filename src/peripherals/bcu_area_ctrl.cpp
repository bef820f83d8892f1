/*
 * Holds a block of 16-bit bus-control registers and passes on the values the emulation acts on.
 * Attaching records the bus and CPU and installs a handler for each address. Later writes land in
 * the stored state; two of the area registers also set wait states on the bus, and the trap table
 * halves set the CPU's base. Reset pushes the same values from a fresh state through the recorded
 * pointers, so attaching must come first.
 */
#include "peripherals/bcu_area_ctrl.h"

#include <array>

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {

namespace {

// These rows only describe the registers. The handlers are installed separately in `attach`, so a
// changed address or behaviour has to be edited in both places.
constexpr std::array<IoRegister, 14> k_registers{{
    {0x048120, 2, "areas 18-15 set-up", "stored only"},
    {0x048122, 2, "areas 14-13 set-up", "stored only"},
    {0x048124, 2, "areas 12-11 set-up", "stored only"},
    {0x048126, 2, "areas 10-9 set-up", "bits 0-2: the flash window's wait states; the rest stored only"},
    {0x048128, 2, "areas 8-7 set-up", "stored only"},
    {0x04812A, 2, "areas 6-4 set-up",
     "bits 0-2: the external RAM window's wait states; the rest stored only"},
    {0x04812C, 2, "unmodelled", "reads 0, ignores writes"},
    {0x04812E, 2, "bus control", "stored only"},
    {0x048130, 2, "DRAM timing set-up", "stored only"},
    {0x048132, 2, "access control", "stored only"},
    {0x048134, 2, "trap table base low", "bits 0-15 of the trap table's address"},
    {0x048136, 2, "trap table base high", "bits 16-31 of the trap table's address"},
    {0x048138, 2, "unmodelled", "reads 0, ignores writes"},
    {0x04813A, 2, "unmodelled", "reads 0, ignores writes"},
}};

// Keeps three bits, a range of 0 to 7: a written 0x0012 gives 2 wait states.
constexpr int32_t k_wait_mask = 7;

}  // namespace

std::span<const IoRegister> BcuAreaCtrl::registers() {
    return k_registers;
}

// No register has byte lanes: a byte at either address writes the whole register with the byte
// zero-extended.
void BcuAreaCtrl::attach(Bus& bus, Cpu& cpu) {
    bus_ = &bus;
    cpu_ = &cpu;
    // The handlers capture `this`, so the object must stay at its address for as long as the bus
    // can call them.
    const auto storage = [this](int32_t index) {
        return IoHandler{
            [this, index] { return state.regs[index]; },
            [this, index](uint16_t value, uint16_t mask) { store(index, whole_register(value, mask)); }};
    };
    const auto unmodelled = [] { return IoHandler{[] { return uint16_t{0}; }, [](uint16_t, uint16_t) {}}; };
    bus.register_io(0x048120, storage(0));
    bus.register_io(0x048122, storage(1));
    bus.register_io(0x048124, storage(2));
    bus.register_io(0x048126, storage(k_areas_10_9));  // flash wait states
    bus.register_io(0x048128, storage(4));
    bus.register_io(0x04812A, storage(k_areas_6_4));  // external-RAM wait states
    bus.register_io(0x04812C, unmodelled());
    // The index is a slot in the stored registers, not an address offset: the unmodelled register
    // before this one takes no slot, so the eighth address uses index 6.
    bus.register_io(0x04812E, storage(6));
    bus.register_io(0x048130, storage(7));
    bus.register_io(0x048132, storage(8));
    // The CPU takes the whole trap table base after either half.
    bus.register_io(0x048134,
                    {[this] { return static_cast<uint16_t>(state.trap_base); },
                     [this](uint16_t value, uint16_t mask) {
                         // The upper half is kept: with a base of 0x00080400, writing 0x1000 gives
                         // 0x00081000. A guest changing both halves passes through such a mixed
                         // base between its two writes.
                         set_trap_base((state.trap_base & 0xFFFF0000) | whole_register(value, mask));
                     }});
    bus.register_io(0x048136, {[this] { return static_cast<uint16_t>(state.trap_base >> 16); },
                               [this](uint16_t value, uint16_t mask) {
                                   // The value is widened before the shift because a 16-bit
                                   // operand would be promoted to signed int, and 0x8000 or above
                                   // would then reach the sign bit.
                                   set_trap_base((state.trap_base & 0x0000FFFF) |
                                                 uint32_t{whole_register(value, mask)} << 16);
                               }});
    bus.register_io(0x048138, unmodelled());
    bus.register_io(0x04813A, unmodelled());
}

void BcuAreaCtrl::reset() {
    // Replacing the state does not reach the copies held by the bus and the CPU, so the lines
    // after it push them again.
    state = State{};
    bus_->flash_wait = state.regs[k_areas_10_9] & k_wait_mask;
    bus_->ext_ram_wait = state.regs[k_areas_6_4] & k_wait_mask;
    cpu_->set_trap_table_base(state.trap_base);
}

// Wait states take effect at the bus's next access.
void BcuAreaCtrl::store(int32_t index, uint16_t value) {
    // All 16 bits are stored, so the guest reads back what it wrote even where only the low three
    // have an effect.
    state.regs[index] = value;
    if (index == k_areas_10_9) bus_->flash_wait = value & k_wait_mask;
    if (index == k_areas_6_4) bus_->ext_ram_wait = value & k_wait_mask;
}

void BcuAreaCtrl::set_trap_base(uint32_t base) {
    state.trap_base = base;
    cpu_->set_trap_table_base(base);
}

}  // namespace vantle

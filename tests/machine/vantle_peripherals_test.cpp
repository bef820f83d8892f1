#include "machine/vantle_peripherals.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {
namespace {

constexpr uint32_t k_handler = 0x00C00200;
constexpr uint32_t k_stack_top = 0x1000;
constexpr uint32_t k_resume_pc = 0x00C00100;

// A bus, a CPU and the aggregate wired as a load wires them. Source 23 (vector 52) is set to level 3
// and source 27 (vector 56) to level 5, both enabled; every vector points at k_handler.
struct Machine {
    Machine() {
        peripherals.attach(bus, cpu);
        for (uint32_t vector = 0; vector < 72; ++vector)
            bus.write32(0x400 + 4 * vector, k_handler);
        bus.write8(0x040269, 0x53);
        bus.write8(0x040275, 0x01);
        bus.write8(0x040276, 0x01);
        cpu.state.pc = k_resume_pc;
        cpu.state.sp = k_stack_top;
    }
    void set_psr(bool ie, uint32_t il) { cpu.state.psr = (ie ? k_psr_ie : 0) | (il << k_psr_il_shift); }
    bool entered() const { return cpu.state.pc == k_handler; }

    Bus bus{0x40000, 0x80000};
    Cpu cpu{bus};
    VantlePeripherals peripherals;
};

TEST(VantlePeripheralsTest, RaisedInterruptEntersTheCpu) {
    Machine m;
    m.set_psr(true, 2);
    m.cpu.state.halted = true;
    m.cpu.state.halt_kind = 2;
    const uint32_t old_psr = m.cpu.state.psr;
    m.peripherals.intc.raise(23);
    EXPECT_TRUE(m.entered());
    EXPECT_FALSE(m.cpu.halted());
    EXPECT_EQ(m.cpu.interrupt_level(), 3);
    EXPECT_EQ(m.cpu.state.psr & k_psr_ie, 0u);
    EXPECT_EQ(m.cpu.state.sp, k_stack_top - 8);
    EXPECT_EQ(m.bus.read32(k_stack_top - 8), old_psr);
    EXPECT_EQ(m.bus.read32(k_stack_top - 4), k_resume_pc);
}

// The CPU refuses while IE is 0; enabling IE alone does not bring the request back, a register write
// that marks the controller dirty does.
TEST(VantlePeripheralsTest, RefusedRequestWaitsForTheControllerToBeDirty) {
    Machine m;
    m.set_psr(false, 0);
    m.peripherals.intc.raise(23);
    m.peripherals.intc.dispatch(m.cpu.interrupt_level());
    EXPECT_FALSE(m.entered());

    m.set_psr(true, 0);
    m.peripherals.intc.dispatch(m.cpu.interrupt_level());
    EXPECT_FALSE(m.entered());

    m.bus.write8(0x040275, 0x01);
    m.peripherals.intc.dispatch(m.cpu.interrupt_level());
    EXPECT_TRUE(m.entered());
    EXPECT_EQ(m.cpu.interrupt_level(), 3);
}

TEST(VantlePeripheralsTest, RequestDuringExtPrefixIsHeldAndReplaced) {
    Machine m;
    m.set_psr(true, 0);
    m.cpu.state.ext_count = 1;
    m.peripherals.intc.raise(23);
    EXPECT_FALSE(m.entered());
    EXPECT_TRUE(m.cpu.state.irq_pending);
    EXPECT_EQ(m.cpu.state.irq_vector, 52);
    EXPECT_EQ(m.cpu.state.irq_level, 3);

    m.peripherals.intc.raise(27);
    EXPECT_FALSE(m.entered());
    EXPECT_EQ(m.cpu.state.irq_vector, 56);
    EXPECT_EQ(m.cpu.state.irq_level, 5);
}

TEST(VantlePeripheralsTest, NextEventIsCachedUntilAdvance) {
    Machine m;
    // The clock timer's divider steps every 24,000,000 / 256 cycles.
    EXPECT_EQ(m.peripherals.next_event(), 93750u);
    EXPECT_TRUE(m.peripherals.next_event_valid);
    m.peripherals.next_event_cache = 1234;
    EXPECT_EQ(m.peripherals.next_event(), 1234u);

    m.peripherals.advance(16000);
    EXPECT_FALSE(m.peripherals.next_event_valid);
    EXPECT_EQ(m.peripherals.next_event(), 93750u);
}

TEST(VantlePeripheralsTest, ResetRestoresPowerOnStateAndKeepsTheWiring) {
    Machine m;
    VantlePeripherals& p = m.peripherals;
    p.intc.raise_at(7, 1);
    p.intc.dispatch(5);
    // Every time-driven device away from its power-on state.
    m.bus.write8(0x040180, 0x40);     // CPU clock halved
    m.bus.write8(0x04014D, 0x0F);     // 8-bit timer 0 clocked
    m.bus.write8(0x040160, 0x03);     // and running
    m.bus.write8(0x040147, 0x08);     // 16-bit timer 0 clocked
    m.bus.write8(0x048186, 0x01);     // and running
    m.bus.write8(0x040171, 0x02);     // watchdog on
    m.bus.write16(0x04812A, 0x0001);  // external RAM wait 1
    m.bus.write16(0x048136, 0x0001);  // trap table base
    p.advance(1000000);
    p.next_event();
    ASSERT_EQ(p.active_timers, 0x0101u);

    p.reset();
    EXPECT_EQ(p.intc.regs[0x3F], 0x07);
    EXPECT_EQ(p.intc.regs[0x21], 0x00);
    EXPECT_EQ(p.intc.level_override[7], -1);
    EXPECT_EQ(p.intc.last_level, 0);
    EXPECT_TRUE(p.intc.dirty);
    EXPECT_EQ(p.clock.cpu_clock_hz(), 24000000u);
    for (const Timer8bit& timer : p.timer8)
        EXPECT_EQ(timer.state, Timer8bit::State{});
    for (const Timer16bit& timer : p.timer16)
        EXPECT_EQ(timer.state, Timer16bit::State{});
    EXPECT_EQ(p.watchdog.state, WatchdogTimer::State{});
    EXPECT_EQ(p.clock_timer.next_tick(), 93750u);
    EXPECT_FALSE(p.next_event_valid);
    EXPECT_EQ(p.active_timers, 0u);
    // The bus control unit pushes its power-on settings; the CPU's own reset then moves the table back.
    EXPECT_EQ(m.bus.ext_ram_wait, 7);
    EXPECT_EQ(m.bus.flash_wait, 7);
    EXPECT_EQ(m.cpu.state.trap_table_base, 0x000C0000u);

    m.cpu.set_trap_table_base(0x400);
    m.cpu.state.pc = k_resume_pc;
    m.set_psr(true, 0);
    m.bus.write8(0x040269, 0x01);
    m.bus.write8(0x040275, 0x01);
    p.intc.raise(23);
    EXPECT_TRUE(m.entered());
}

}  // namespace
}  // namespace vantle

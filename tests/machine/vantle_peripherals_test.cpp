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
    EXPECT_EQ(m.peripherals.next_event(), k_no_event);
    EXPECT_TRUE(m.peripherals.next_event_valid);
    m.peripherals.next_event_cache = 1234;
    EXPECT_EQ(m.peripherals.next_event(), 1234u);

    m.peripherals.advance(16000);
    EXPECT_FALSE(m.peripherals.next_event_valid);
    EXPECT_EQ(m.peripherals.next_event(), k_no_event);
}

TEST(VantlePeripheralsTest, ResetRestoresPowerOnStateAndKeepsTheWiring) {
    Machine m;
    m.peripherals.intc.raise_at(7, 1);
    m.peripherals.intc.dispatch(5);
    m.peripherals.active_timers = 0x0301;
    m.peripherals.next_event();

    m.peripherals.reset();
    EXPECT_EQ(m.peripherals.intc.regs[0x3F], 0x07);
    EXPECT_EQ(m.peripherals.intc.regs[0x21], 0x00);
    EXPECT_EQ(m.peripherals.intc.level_override[7], -1);
    EXPECT_EQ(m.peripherals.intc.last_level, 0);
    EXPECT_TRUE(m.peripherals.intc.dirty);
    EXPECT_FALSE(m.peripherals.next_event_valid);
    EXPECT_EQ(m.peripherals.active_timers, 0u);

    m.set_psr(true, 0);
    m.bus.write8(0x040269, 0x01);
    m.bus.write8(0x040275, 0x01);
    m.peripherals.intc.raise(23);
    EXPECT_TRUE(m.entered());
}

}  // namespace
}  // namespace vantle

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peripherals/calendar.h"
#include "support/guest_image.h"
#include "support/machine_access.h"

namespace vantle {
namespace {

constexpr uint32_t k_handler = 0x00C00200;
constexpr uint32_t k_stack_top = 0x1000;
constexpr uint32_t k_resume_pc = 0x00C00100;

// A machine as built for an image, with the CPU placed by hand. 8-bit timer 0 (vector 52) is set to level 3
// and serial 0 errors (vector 56) to level 5, both enabled; every vector points at k_handler.
struct Wired {
    Wired() {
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

    Machine machine{0x40000, 0x80000};
    Bus& bus = inside(machine).bus;
    Cpu& cpu = inside(machine).cpu;
};

TEST(MachineWiring, RaisedInterruptEntersTheCpu) {
    Wired m;
    m.set_psr(true, 2);
    m.cpu.state.halted = true;
    m.cpu.state.halt_kind = 2;
    const uint32_t old_psr = m.cpu.state.psr;
    inside(m.machine).intc.raise(IrqSource::timer8_0);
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
TEST(MachineWiring, RefusedRequestWaitsForTheControllerToBeDirty) {
    Wired m;
    m.set_psr(false, 0);
    inside(m.machine).intc.raise(IrqSource::timer8_0);
    inside(m.machine).intc.dispatch(m.cpu.interrupt_level());
    EXPECT_FALSE(m.entered());

    m.set_psr(true, 0);
    inside(m.machine).intc.dispatch(m.cpu.interrupt_level());
    EXPECT_FALSE(m.entered());

    m.bus.write8(0x040275, 0x01);
    inside(m.machine).intc.dispatch(m.cpu.interrupt_level());
    EXPECT_TRUE(m.entered());
    EXPECT_EQ(m.cpu.interrupt_level(), 3);
}

TEST(MachineWiring, RequestDuringExtPrefixIsHeldAndReplaced) {
    Wired m;
    m.set_psr(true, 0);
    m.cpu.state.ext_count = 1;
    inside(m.machine).intc.raise(IrqSource::timer8_0);
    EXPECT_FALSE(m.entered());
    EXPECT_TRUE(m.cpu.state.irq_pending);
    EXPECT_EQ(m.cpu.state.irq_vector, 52);
    EXPECT_EQ(m.cpu.state.irq_level, 3);

    inside(m.machine).intc.raise(IrqSource::serial0_error);
    EXPECT_FALSE(m.entered());
    EXPECT_EQ(m.cpu.state.irq_vector, 56);
    EXPECT_EQ(m.cpu.state.irq_level, 5);
}

TEST(MachineWiring, NextEventIsTheEarliestRunningDevice) {
    Wired m;
    // The clock timer's divider steps every 24,000,000 / 256 cycles.
    EXPECT_EQ(m.machine.next_event(), 93750u);
    m.bus.write8(0x04014D, 0x0F);  // 8-bit timer 0 clocked
    m.bus.write8(0x040160, 0x03);  // and running: its underflow is due first
    m.machine.advance(16000);
    EXPECT_LT(m.machine.next_event(), 16000u + 93750u);
}

TEST(MachineWiring, ResetRestoresPowerOnStateAndKeepsTheWiring) {
    Wired m;
    Machine& p = m.machine;
    inside(p).intc.raise_at(IrqSource::hsdma1, 1);
    inside(p).intc.dispatch(5);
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
    ASSERT_LT(p.next_event(), 1000000u + 93750u);

    p.reset();
    EXPECT_EQ(inside(p).intc.state.regs[0x3F], 0x07);
    EXPECT_EQ(inside(p).intc.state.regs[0x21], 0x00);
    EXPECT_EQ(inside(p).intc.level_given(IrqSource::hsdma1), -1);
    EXPECT_EQ(inside(p).intc.state.last_level, 0);
    EXPECT_TRUE(inside(p).intc.state.dirty);
    EXPECT_EQ(inside(p).clock.cpu_clock_hz(), 24000000u);
    for (const Timer8bit& timer : inside(p).timer8)
        EXPECT_EQ(timer.state, Timer8bit::State{});
    for (const Timer16bit& timer : inside(p).timer16)
        EXPECT_EQ(timer.state, Timer16bit::State{});
    EXPECT_EQ(inside(p).watchdog.state, WatchdogTimer::State{});
    // Only the clock timer is left running.
    EXPECT_EQ(p.next_event(), 93750u);
    EXPECT_EQ(p.cycle_counter(), 0u);
    // The bus control unit pushes its power-on settings; the CPU's own reset then moves the table back.
    EXPECT_EQ(m.bus.ext_ram_wait, 7);
    EXPECT_EQ(m.bus.flash_wait, 7);
    EXPECT_EQ(m.cpu.state.trap_table_base, 0x400u);

    m.cpu.state.pc = k_resume_pc;
    m.set_psr(true, 0);
    m.bus.write8(0x040269, 0x01);
    m.bus.write8(0x040275, 0x01);
    inside(p).intc.raise(IrqSource::timer8_0);
    EXPECT_TRUE(m.entered());
}

using test::guest_image;
using test::load_machine;

// Sends one LCD block of `count` bytes from external RAM through DMA channel 0 and serial interface 3,
// then starts one sound block of `count` duty values from the same place on channel 1, programs the
// flash halfword at offset 0x10000 and halts.
constexpr const char* k_every_output = R"(
        li      %r0, 0x0402D9           ; the LCD line: display data
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r4, 0x048220           ; DMA channel 0: 64 bytes from 0x100000
        li      %r1, 64
        ld.h    [%r4], %r1
        li      %r6, 0x048224
        ld.w    %r1, 0
        ld.h    [%r6], %r1
        li      %r6, 0x048226
        ld.w    %r1, 0x10
        ld.h    [%r6], %r1
        li      %r6, 0x04822C
        ld.w    %r1, 1
        ld.h    [%r6], %r1
        li      %r6, 0x0401F5           ; the transmit register starts the block
        ld.b    [%r6], %r1
        li      %r4, 0x048230           ; DMA channel 1: 64 duty values from 0x100000
        li      %r1, 64
        ld.h    [%r4], %r1
        li      %r6, 0x048236
        ld.w    %r1, 0x10
        ld.h    [%r6], %r1
        li      %r6, 0x04823C
        ld.w    %r1, 1
        ld.h    [%r6], %r1
        li      %r12, 0xC10000
        li      %r13, 0x1234
        call    program_half
idle:   halt
        jp      idle
)";

TEST(Machine, LoadsRunsAndHandsOverPictureSoundAndSave) {
    std::unique_ptr<Machine> m = load_machine(guest_image(k_every_output));
    ASSERT_TRUE(m);
    EXPECT_EQ(inside(*m).cpu.state.pc, test::k_guest_origin);
    std::vector<uint8_t> save = m->save_image();
    ASSERT_EQ(save.size(), test::k_pfi_header + 0x80000);
    const std::vector<uint8_t> before = save;

    EXPECT_TRUE(m->run_frame({}));
    EXPECT_GE(m->cycle_counter(), 400000u);
    LcdLevels levels{};
    EXPECT_TRUE(m->take_picture(levels));
    EXPECT_FALSE(m->take_picture(levels));  // one block, one picture
    std::vector<int16_t> samples(4096);
    EXPECT_EQ(m->take_samples(samples.data(), samples.size()), 64u);
    m->refresh_save_image(save);
    EXPECT_EQ(load16(save.data() + test::k_pfi_header + 0x10000), 0x1234);
    save[test::k_pfi_header + 0x10000] = before[test::k_pfi_header + 0x10000];
    save[test::k_pfi_header + 0x10001] = before[test::k_pfi_header + 0x10001];
    EXPECT_EQ(save, before);  // nothing else changed

    // A reset starts the guest again from its reset vector, keeping memories and flash.
    m->reset();
    EXPECT_EQ(m->cycle_counter(), 0u);
    EXPECT_EQ(inside(*m).cpu.state.pc, test::k_guest_origin);
    EXPECT_EQ(load16(inside(*m).bus.flash().data() + 0x10000), 0x1234);
}

TEST(Machine, RefusesWhatItCannotLoad) {
    const std::vector<uint8_t> none;
    const std::vector<uint8_t> short_image(20, 0);
    EXPECT_FALSE(load_machine(none));
    EXPECT_FALSE(load_machine(short_image));
}

// Whole frames, an instruction at a time, or paused by an observer before chosen instructions: the guest
// reaches the same state at the same cycle.
TEST(Machine, SteppingAndPausingChangeNothingTheGuestSees) {
    const std::vector<uint8_t> image =
        build_pfi(assemble(test::source_file("examples/demo.s") + test::source_file("examples/sst39vf.s"),
                           test::k_guest_origin),
                  {});
    std::unique_ptr<Machine> straight = load_machine(image);
    std::unique_ptr<Machine> stepped = load_machine(image);
    std::unique_ptr<Machine> hooked = load_machine(image);
    ASSERT_TRUE(straight && stepped && hooked);
    uint64_t pauses = 0;
    bool resumed = false;
    // Pauses before every tenth instruction; on the way on, the instruction it paused before runs.
    MachineDebug debug(*hooked);
    InstructionObserver pausing([&](const MachineEvent& event) {
        if (resumed || (debug.cpu().r[0] + event.pc) % 10 != 0) {
            resumed = false;
            return true;
        }
        ++pauses;
        resumed = true;
        return false;
    });
    debug.set_observer(&pausing, false);
    for (int frame = 0; frame < 40; ++frame) {
        const KeyBytes keys{0xFF, static_cast<uint8_t>(frame == 30 ? 0xDF : 0xFF)};  // A: serve
        straight->run_frame(keys);
        stepped->set_keys(keys);
        while (!stepped->step()) {
        }
        while (!hooked->run_frame(keys)) {
        }
        for (Machine* m : {stepped.get(), hooked.get()}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(inside(*m).cpu.state == inside(*straight).cpu.state);
            ASSERT_EQ(m->cycle_counter(), straight->cycle_counter());
            ASSERT_EQ(m->next_service(), straight->next_service());
            ASSERT_TRUE(inside(*m).bus.iram() == inside(*straight).bus.iram());
            ASSERT_TRUE(inside(*m).bus.ext_ram() == inside(*straight).bus.ext_ram());
        }
    }
    EXPECT_GT(pauses, 1000u);
}

TEST(Machine, PeekAndPokeLeaveTheBusAlone) {
    std::unique_ptr<Machine> m = load_machine(guest_image(test::k_idle_loop));
    ASSERT_TRUE(m);
    inside(*m).bus.write8(0x040262, 0x35);  // a priority byte of the interrupt controller
    const uint32_t cycles = inside(*m).bus.cycles;
    EXPECT_TRUE(m->poke(0x000123, 0x5A));
    EXPECT_TRUE(m->poke(0x100001, 0xA5));
    EXPECT_FALSE(m->poke(0xC00100, 0x00));  // flash
    EXPECT_FALSE(m->poke(0x040260, 0x00));  // an I/O register
    EXPECT_EQ(m->peek(0x000123), 0x5A);
    EXPECT_EQ(m->peek(0x002123), 0x5A);  // the mirror
    EXPECT_EQ(m->peek(0x100001), 0xA5);
    EXPECT_EQ(m->peek(0xC00100), inside(*m).bus.flash().data()[0x100]);
    EXPECT_EQ(m->peek(0x040262), 0x35);
    EXPECT_EQ(m->peek(0x0F000000), 0xFF);
    EXPECT_EQ(inside(*m).bus.cycles, cycles);
}

// A service planned under a huge granularity must not outlive the option being set back: a guest that
// never halts, its timer ticking, hears the timer again within a frame.
TEST(Machine, AChangedTickBurstPlansTheNextService) {
    std::unique_ptr<Machine> m = load_machine(guest_image(R"(
        li      %r0, 0x04014D           ; 8-bit timer 0 clocked, running
        ld.w    %r1, 0x0F
        ld.b    [%r0], %r1
        li      %r0, 0x040160
        ld.w    %r1, 3
        ld.b    [%r0], %r1
spin:   add     %r1, 1
        jp      spin
)"));
    ASSERT_TRUE(m);
    m->set_tick_burst(UINT32_MAX);
    m->run_frame({});
    m->run_frame({});
    inside(*m).intc.state.regs[0x25] = 0;
    m->set_tick_burst(4000);
    EXPECT_LE(m->next_service(), m->cycle_counter() + 16000);
    m->run_frame({});
    EXPECT_NE(inside(*m).intc.state.regs[0x25] & 1, 0);
}

// A guest that waits for each next second by polling sees every second the host clock shows, in turn,
// and the host's local time is converted once a second, not once a read.
TEST(Machine, PollingTheClockSeesEverySecondTheHostShows) {
    std::unique_ptr<Machine> m = load_machine(guest_image(R"(
        li      %r0, 0x040154           ; seconds
        li      %r3, 0x1000             ; each second seen, logged in internal RAM
        ld.ub   %r1, [%r0]
        ld.b    [%r3]+, %r1
wait:   ld.ub   %r2, [%r0]
        cmp     %r2, %r1
        jreq    wait
        ld.b    [%r3]+, %r2
        ld.w    %r1, %r2
        jp      wait
)"));
    ASSERT_TRUE(m);
    int64_t host = 3600 + 50;  // 01:00:50, so that the seconds wrap into the next minute
    int conversions = 0;
    inside(*m).clock_timer.second = [&host] { return host; };
    inside(*m).clock_timer.calendar = [&] {
        ++conversions;
        return CalendarTime{2026,
                            12,
                            16,
                            static_cast<int32_t>(host / 3600),
                            static_cast<int32_t>(host / 60 % 60),
                            static_cast<int32_t>(host % 60)};
    };
    for (int frame = 0; frame < 60; ++frame) {
        if (frame % 3 == 2) ++host;
        m->run_frame({});
    }
    std::vector<uint8_t> seen(inside(*m).bus.iram().begin() + 0x1000,
                              inside(*m).bus.iram().begin() + 0x1000 + 21);
    std::vector<uint8_t> shown;
    for (int64_t t = 3600 + 50; t <= host; ++t)
        shown.push_back(static_cast<uint8_t>(t % 60));
    EXPECT_EQ(seen, shown);
    EXPECT_EQ(inside(*m).bus.iram()[0x1000 + 21], 0);  // nothing the host did not show
    EXPECT_LE(conversions, 21);
}

}  // namespace
}  // namespace vantle

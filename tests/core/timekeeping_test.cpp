// Guest programs that keep time, through the built core's C entry points: timer interrupts that wake a
// halted CPU, the clock timer waking a sleeping one, a guest-chosen CPU clock, guest-set wait states
// and a moved trap table. Each guest ends on an undefined word, and its register dump carries the result.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// The frame (counted from 1) in which the guest stopped and what it printed; frame 0 when it was
// still running after `most` frames.
struct Stop {
    int frame = 0;
    std::string dump;
};

Stop run_until_stopped(GuestMachine& m, int most) {
    for (int frame = 1; frame <= most; ++frame) {
        std::string printed = m.run();
        if (!printed.empty()) return {frame, std::move(printed)};
    }
    return {};
}

Stop run_guest(std::string_view body, int most) {
    GuestMachine m;
    EXPECT_TRUE(m.load(guest_image(body)));
    return run_until_stopped(m, most);
}

// 16-bit timer 0 ticks every 4097 cycles (24 MHz over 24 MHz / 4096, rounded up) and wraps after
// compare B = 9, so its compare-B interrupt falls due at cycles 9 × 4097, 19 × 4097, ...: the 20th at
// 199 × 4097 = 815,303, in the third frame. The halted CPU sleeps through the gaps; the clock timer's
// divider, one step every 93,750 cycles, then shows 8.
TEST(Timekeeping, SixteenBitTimerWakesAHaltedCpu) {
    const Stop stop = run_guest(R"(
        li      %r0, 0x478              ; vector 30: 16-bit timer 0 compare B
        li      %r1, tick
        ld.w    [%r0], %r1
        ld.w    %r8, 0
        li      %r14, 0x040282          ; its factor flag byte; direct-write mode after a load
        li      %r0, 0x040147           ; timer 0 clock: enabled, / 4096
        ld.w    %r1, 0x0F
        ld.b    [%r0], %r1
        li      %r0, 0x048182           ; compare B
        ld.w    %r1, 9
        ld.h    [%r0], %r1
        li      %r0, 0x040266           ; level 1
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040272           ; enable compare B
        ld.w    %r1, 4
        ld.b    [%r0], %r1
        li      %r0, 0x048186           ; run
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
wait:   halt
        cmp     %r8, 20
        jrne    wait
        li      %r0, 0x040152
        ld.uh   %r9, [%r0]              ; the divider is the high byte
        .half   0x00C0
tick:   add     %r8, 1
        ld.w    %r13, 0
        ld.b    [%r14], %r13
        reti
)",
                                10);
    EXPECT_EQ(stop.frame, 3);
    EXPECT_EQ(dumped(stop.dump, "R8"), 20u);
    EXPECT_EQ(dumped(stop.dump, "R9"), 0x0800u);
}

// A CPU asleep after slp wakes only when the clock timer's divider steps, at cycle 93,750, even though
// 8-bit timer 0 underflowed long before (at 255 × 256 cycles): by then the timer has counted 367 ticks
// from 255 and reloaded to 255 - (367 - 255 - 1) mod 256 = 144.
TEST(Timekeeping, ClockTimerWakesASleepingCpu) {
    const Stop stop = run_guest(R"(
        li      %r0, 0x4D0              ; vector 52: 8-bit timer 0 underflow
        li      %r1, woken
        ld.w    [%r0], %r1
        li      %r0, 0x04014D           ; timer 0 clock: enabled, / 256
        ld.w    %r1, 0x0F
        ld.b    [%r0], %r1
        li      %r0, 0x040161           ; reload 255
        li      %r1, 255
        ld.b    [%r0], %r1
        li      %r0, 0x040160           ; preset: the counter takes the reload
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r0, 0x040269           ; level 1
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040275           ; enable
        ld.b    [%r0], %r1
        li      %r0, 0x040160           ; run
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
asleep: slp
        jp      asleep
woken:  li      %r0, 0x040152
        ld.uh   %r9, [%r0]
        li      %r0, 0x040162
        ld.uh   %r10, [%r0]
        .half   0x00C0
)",
                                1);
    ASSERT_EQ(stop.frame, 1);
    EXPECT_EQ(dumped(stop.dump, "R9"), 0x0100u);
    EXPECT_EQ(dumped(stop.dump, "R10"), 144u);
}

// The guest changes its CPU clock, by the clock option's divider or by the ports' clock-source bit, then
// waits for 128 steps of the clock timer's divider, one every clock / 256 cycles. From the frame after
// the change a frame holds a sixtieth of the new clock's cycles, so the wait ends in frame 30 at 24 and
// at 12 MHz (the divider's first step, 93,750 cycles in, was scheduled at 24 MHz). At 3 MHz the first
// frame's 400,000 cycles are an eighth of a second, and the wait ends in frame 25; at 48 MHz they are a
// hundred-and-twentieth, and it ends in frame 31.
TEST(Timekeeping, GuestClockChangeSetsTheFrameLength) {
    struct Row {
        uint32_t address;
        uint32_t value;
        int frame;
    };
    const Row rows[] = {
        {0x040180, 0x00, 30},  // clock option: 24 MHz / 1
        {0x040180, 0x40, 30},  // 24 MHz / 2
        {0x040180, 0xC0, 25},  // 24 MHz / 8
        {0x0402D1, 0x00, 31},  // the ports' clock source: 48 MHz
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        const Stop stop = run_guest(format(R"(
        li      %r0, {}
        li      %r1, {}
        ld.b    [%r0], %r1
        li      %r0, 0x040153
        li      %r2, 128
wait:   ld.ub   %r1, [%r0]
        cmp     %r1, %r2
        jrult   wait
        .half   0x00C0
)",
                                           row.address, row.value),
                                    40);
        EXPECT_EQ(stop.frame, row.frame);
    }
}

// 400,000 turns of a two-instruction loop in flash, timed by 16-bit timer 1 at 256 cycles a count: each
// fetch costs the flash wait plus one. The timer is brought up to date only when the peripherals are
// serviced, so each reading may lag by up to 16,000 cycles.
TEST(Timekeeping, GuestSetFlashWaitStatesCostWhatTheyShould) {
    for (const uint32_t wait : {0u, 3u, 7u}) {
        SCOPED_TRACE(wait);
        const Stop stop = run_guest(format(R"(
        li      %r0, 0x048126           ; flash wait states
        li      %r1, {}
        ld.h    [%r0], %r1
        li      %r0, 0x040148           ; timer 1 clock: enabled, / 256
        ld.w    %r1, 0x0D
        ld.b    [%r0], %r1
        li      %r0, 0x04818E           ; run
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x04818C           ; counter
        ld.uh   %r8, [%r0]
        li      %r2, 400000
spin:   sub     %r2, 1
        jrne    spin
        ld.uh   %r9, [%r0]
        .half   0x00C0
)",
                                           wait),
                                    60);
        ASSERT_NE(stop.frame, 0);
        const uint32_t counts = (dumped(stop.dump, "R9") - dumped(stop.dump, "R8")) & 0xFFFF;
        const uint32_t expected = 400000 * 2 * (wait + 1) / 256;
        EXPECT_NEAR(counts, expected, 16000 / 256 + 1);
    }
}

// The bus control unit's trap table base moves every vector: the guest builds a table in internal RAM
// and raises a software exception through it.
TEST(Timekeeping, GuestMovesTheTrapTable) {
    const Stop stop = run_guest(R"(
        li      %r0, 0x1030             ; vector 12: int 0
        li      %r1, moved
        ld.w    [%r0], %r1
        li      %r0, 0x048134           ; trap table base 0x00001000, low half first
        li      %r1, 0x1000
        ld.h    [%r0], %r1
        li      %r0, 0x048136
        ld.w    %r1, 0
        ld.h    [%r0], %r1
        li      %r0, 0x430              ; the old table would lead elsewhere
        li      %r1, old
        ld.w    [%r0], %r1
        int     0
old:    li      %r8, 0x0BAD
        .half   0x00C0
moved:  li      %r8, 0x600D
        .half   0x00C0
)",
                                1);
    EXPECT_EQ(dumped(stop.dump, "R8"), 0x600Du);
}

}  // namespace
}  // namespace vantle::test

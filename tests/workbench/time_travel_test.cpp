// Stepping back in the monitor: each way back lands where the same run forward was, to the cycle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/text_format.h"
#include "monitor_session.h"
#include "workbench/debugger.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

// A table of four words at 0x1000 and, behind it, its length at 0x1010, filled again and again through
// a subroutine. The loop runs one store too many, which overwrites the length with 54.
constexpr std::string_view k_planted_bug = R"(
        li      %r0, 0x1010
        ld.w    %r1, 4
set_limit:
        ld.w    [%r0], %r1
again:  ld.w    %r3, 0
        li      %r4, 0x1000
fill:
callsite:
        call    store
after:  add     %r3, 1
        add     %r4, 4
        ld.w    %r1, [%r0]
        cmp     %r3, %r1
        jrle    fill                    ; the bug: i runs up to the length, one past the table
        jp      again
store:  ld.w    %r5, %r3
        add     %r5, 50
bad:    ld.w    [%r4], %r5
        ret
)";

// Everything the guest can tell apart: the registers, its memory and the cycle.
std::string state(Debugger& debugger) {
    return debugger.execute("regs") + debugger.execute("x 0x1000 32") + debugger.execute("cycles");
}

// The return after the store at the bug.
std::string after_bad(const LabelledGuest& g) {
    return describe(g.at("bad") + 2, g.symbols);
}

LabelledGuest planted_bug() {
    LabelledGuest g = labelled_guest(k_planted_bug);
    g.symbols.add("table", 0x1000);
    g.symbols.add("limit", 0x1010);
    return g;
}

TEST(TimeTravel, ReverseStepReturnsToTheStateOfTheSameStepsForward) {
    const LabelledGuest g = planted_bug();
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // Within a frame, and back over frames from the snapshot of frame 10 and the first one.
    struct Case {
        std::string forward;
        std::string further;
    };
    const std::vector<Case> cases = {
        {"step 3", "step 1"},
        {"step 5", "step 40"},
        {"frame 9", "step 800000"},
        {"step 1", "step 3000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward + ", " + c.further);
        debugger.execute(c.forward);
        const std::string before = state(debugger);
        debugger.execute(c.further);
        EXPECT_NE(state(debugger), before);
        const std::string back = debugger.execute("reverse-" + c.further);
        EXPECT_EQ(back.substr(0, 2), "0x") << back;
        EXPECT_EQ(state(debugger), before);
        // Forward again from there, the run is the one it was.
        debugger.execute(c.further);
        const std::string again = state(debugger);
        debugger.execute("reverse-" + c.further);
        debugger.execute(c.further);
        EXPECT_EQ(state(debugger), again);
    }
}

TEST(TimeTravel, LastWriteNamesThePlantedStore) {
    const LabelledGuest g = planted_bug();
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    play(debugger, {
                       {"break bad if r3 == 4", "breakpoint 1 at " + g.where("bad") + " if r3 == 4\n"},
                       {"continue", "breakpoint 1\n" + g.where("bad") + "  ", true},
                   });
    const std::string when = debugger.execute("cycles");
    const std::string by_bad = format("4 bytes at {} = 0x36, {}, by\n{}  ", g.where("limit"),
                                      when.substr(0, when.size() - 1), g.where("bad"));
    play(debugger,
         {
             {"last-write limit 4", format("4 bytes at {} = 0x4, cycle ", g.where("limit")), true},
             {"step", after_bad(g) + "  ", true},
             {"step 50", "0x", true},
             {"last-write limit 4", by_bad, true},
             // Any of the bytes written names the write.
             {"last-write limit+2", by_bad, true},
             {"last-write 0x1800 4", format("no write to {} since cycle 0\n", describe(0x1800, g.symbols))},
         });
    // Frames later the store at the bug is still the last.
    play(debugger, {
                       {"delete", "deleted all\n"},
                       {"frame 3", "frame 3, cycle ", true},
                       {"last-write limit", format("4 bytes at {} = 0x36, cycle ", g.where("limit")), true},
                   });
    const std::string later = debugger.execute("last-write limit");
    EXPECT_NE(later.find(", by\n" + g.where("bad") + "  "), std::string::npos) << later;
}

TEST(TimeTravel, ReverseContinueStopsAtThePreviousHit) {
    const LabelledGuest g = planted_bug();
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    const std::string hit = "breakpoint 1\n" + g.where("bad") + "  ";
    debugger.execute("break bad");
    play(debugger, {{"continue", hit, true}, {"continue", hit, true}});
    const std::string second = state(debugger);
    play(debugger, {{"continue", hit, true}, {"reverse-continue", hit, true}});
    EXPECT_EQ(state(debugger), second);
    // A watchpoint's hit is the instruction after the store it saw; set now, it sees the past.
    play(debugger, {
                       {"delete", "deleted all\n"},
                       {"watch limit 4", "watchpoint 2: write " + g.where("limit") + ", 4 bytes\n"},
                       {"reverse-continue",
                        format("watchpoint 2: write of 4 bytes at {}: 0x4, by {}\n{}  ", g.where("limit"),
                               g.where("set_limit"), g.where("again")),
                        true},
                   });
}

TEST(TimeTravel, ReverseFinishAndReverseNextReturnToTheCallSite) {
    const LabelledGuest g = planted_bug();
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    play(debugger, {
                       {"until callsite", g.where("callsite") + "  ", true},
                   });
    const std::string at_call = state(debugger);
    play(debugger, {
                       {"until bad", g.where("bad") + "  ", true},
                       {"reverse-finish", g.where("callsite") + "  ", true},
                       {"bt", "#0  " + g.where("callsite") + "\n"},
                   });
    EXPECT_EQ(state(debugger), at_call);
    play(debugger, {
                       {"next", g.where("after") + "  ", true},
                       {"reverse-next", g.where("callsite") + "  ", true},
                   });
    EXPECT_EQ(state(debugger), at_call);
}

// Adds the key byte it reads to r6 on every pass: which keys each frame got shows in every register after.
constexpr std::string_view k_key_sum = R"(
        li      %r0, 0x402C4
        li      %r4, 0x1000
        ld.w    %r6, 0
loop:   ld.ub   %r1, [%r0]
        add     %r6, %r1
        ld.w    [%r4], %r6
        jp      loop
)";

TEST(TimeTravel, TheReplayHoldsTheKeysEachFrameGot) {
    const LabelledGuest g = labelled_guest(k_key_sum);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // Keys pressed between frames and inside one, after the snapshot of frame 10 that the replay starts
    // from.
    for (const char* command :
         {"frame 11", "press a", "frame 1", "until loop", "press b", "frame 2", "until loop"})
        debugger.execute(command);
    const std::string held = state(debugger);
    // r6 only grows, so it names this pass.
    const uint32_t sum = *MachineDebug(*g.machine).value("r6");
    for (const char* command : {"release a b", "press start", "frame 8"})
        debugger.execute(command);
    play(debugger, {
                       {format("break loop if r6 == {}", sum), "breakpoint 1 at ", true},
                       {"reverse-continue", "breakpoint 1\n" + g.where("loop") + "  ", true},
                   });
    EXPECT_EQ(state(debugger), held);
}

TEST(TimeTravel, WhatCannotGoBackSaysWhy) {
    const LabelledGuest g = planted_bug();
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    play(debugger,
         {
             {"reverse-step", "reverse-step: history reaches back only to cycle 0\n"},
             {"reverse-step 0", "reverse-step: reverse-step needs a count above 0\n"},
             {"reverse-step many", "reverse-step: bad count 'many'\n"},
             {"reverse-next 2", "reverse-next: usage: reverse-next\n"},
             {"reverse-finish", "reverse-finish: no call or interrupt seen to finish\n"},
             {"reverse-continue", "reverse-continue: no breakpoints or watchpoints to go back to\n"},
             {"last-write", "last-write: usage: last-write LOC [LEN]\n"},
             {"last-write limit 0", "last-write: a write covers at least 1 byte\n"},
             {"until again", g.where("again") + "  ", true},
             {"break bad", "breakpoint 1 at " + g.where("bad") + "\n"},
             {"reverse-continue", "reverse-continue: history reaches back only to cycle 0\n"},
             {"profile start", "profiling from cycle ", true},
             {"reverse-step", "reverse-step: not while profiling (profile stop first)\n"},
             {"profile stop", "profile stopped at cycle ", true},
             {"reverse-step 4", "0x00C00", true},
         });
    // What the debugger writes cannot be replayed: history begins again after it.
    const std::string at = debugger.execute("cycles");
    play(debugger, {
                       {"set r1 5", "r1 = 0x00000005\n"},
                       {"reverse-step", "reverse-step: history reaches back only to cycle " +
                                            at.substr(6, at.find(',') - 6) + "\n"},
                   });
}

}  // namespace
}  // namespace vantle::test

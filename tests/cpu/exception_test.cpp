/*
 * Runs short assembled programs on the CPU and checks how it enters exceptions and comes back from
 * them. A program is loaded, a table entry is pointed at its handler, and entry is triggered
 * either by an instruction or by request_interrupt between steps; the tests then read registers,
 * PSR and the two stacked words. Later tests cover the moments when entry must wait or be refused:
 * after an EXT prefix, in a delay slot, while halted, after a stop and after reset. Loops that
 * reuse one CPU reset it before each row, since a row leaves its registers and stack pointer
 * changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/cpu_fixture.h"

namespace vantle::test {
namespace {

constexpr uint32_t IE = k_psr_ie;

// Places a level in the PSR's IL field, ready to be ORed with IE and the flags.
uint32_t il(uint32_t level) {
    return level << k_psr_il_shift;
}

class Exception : public CpuFixture {
  protected:
    // Loads the program and points `vector` at its label "handler".
    void load_with_handler(const std::string& source, int vector) {
        // The program is loaded first because the label's address comes from it.
        load(source);
        set_vector(vector, label("handler"));
    }

    // Entry pushes PC and then PSR, so PSR lies on top and PC four bytes above. Both readers hold
    // only while the handler has not moved SP.
    uint32_t stacked_psr() { return peek32(cpu.state.sp); }
    uint32_t stacked_pc() { return peek32(cpu.state.sp + 4); }
};

// The handler records what the entry pushed and the PSR it runs with, then returns with reti.
constexpr const char* k_recording_handler =
    "ld.w %r4, 1\n"
    "halt\n"
    "handler: ld.w %r1, [%sp+0]\n"
    "ld.w %r2, [%sp+4]\n"
    "ld.w %r3, %psr\n"
    "reti\n";

TEST_F(Exception, SoftwareExceptionsEnterThroughTheirVectorAndReturnWithReti) {
    struct Row {
        const char* instruction;
        int vector;
        uint32_t r5;
    };
    const Row rows[] = {
        {"brk", 0, 0},    {"int 0", 12, 0},    {"int 2", 14, 0},
        {"int 3", 15, 0}, {"div0s %r5", 4, 0}, {"div0u %r5", 4, 0},
    };
    // IE, a nonzero IL and two flags are all set, so a bit lost on entry or by reti shows up in
    // the final comparison.
    const uint32_t psr = IE | il(5) | k_psr_c | k_psr_n;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.instruction);
        cpu.reset();
        load_with_handler(std::string(row.instruction) + "\n" + k_recording_handler, row.vector);
        cpu.state.psr = psr;
        // Marker values: entry and return must leave ALR and AHR alone, even for the division
        // rows.
        cpu.state.alr = 0x1234;
        cpu.state.ahr = 0x5678;
        run();
        EXPECT_EQ(cpu.state.r[1], psr);
        // Each tested instruction is one 16-bit word, so the stacked PC is the word after it and
        // reti resumes at the load of r4.
        EXPECT_EQ(cpu.state.r[2], k_code + 2);
        EXPECT_EQ(cpu.state.r[3], psr & ~IE);  // IL unchanged for vectors 0-15
        EXPECT_EQ(cpu.state.r[4], 1u);
        EXPECT_EQ(cpu.state.psr, psr);
        EXPECT_EQ(cpu.state.sp, k_stack);
        EXPECT_EQ(cpu.state.alr, 0x1234u);
        EXPECT_EQ(cpu.state.ahr, 0x5678u);
    }
}

TEST_F(Exception, TheVectorTableFollowsTheTrapTableBase) {
    load("int 2\nhalt\nhandler: ld.w %r1, 7\nhalt\n");
    cpu.set_trap_table_base(0x600);
    // int 2 uses vector 14, whose entry lies 14 × 4 = 56 bytes into the table. The same slot at
    // 0x400 is zeroed, so an entry that ignored the new base would miss the handler.
    poke32(0x600 + 56, label("handler"));
    poke32(0x400 + 56, 0);
    run();
    EXPECT_EQ(cpu.state.r[1], 7u);
}

// brk pushes PC, then PSR; retd pops the target first, so the two swap places.
TEST_F(Exception, RetdAfterBrkSwapsTheTwoWords) {
    // PSR is loaded with the address of landing, so the word that brk pushes last is a usable jump
    // target. retd takes it as PC, and the stacked PC becomes PSR.
    load_with_handler(
        "li %r9, landing\n"
        "ld.w %psr, %r9\n"
        "brk\n"
        "halt\n"
        "landing: halt\n"
        "handler: retd\n"
        "nop\n",
        0);
    run();
    EXPECT_EQ(cpu.state.pc, label("landing") + 2);
    // li takes three words here, so brk sits at k_code + 8 and pushes k_code + 10.
    EXPECT_EQ(cpu.state.psr, k_code + 10);
}

TEST_F(Exception, RequestsBetweenStepsAreTakenOrIgnoredByVectorLevelAndIe) {
    struct Row {
        const char* name;
        uint32_t psr;
        int vector;
        int level;
        bool entered;
        // Entry clears IE, so no expected value contains it. Vector 20 at level 4 replaces IL 3
        // with 4, while vectors 7 and 15 keep the old IL.
        uint32_t psr_in_handler;
    };
    const Row rows[] = {
        {"level at IL is ignored", IE | il(3), 20, 3, false, 0},
        {"level above IL is taken and sets IL", IE | il(3), 20, 4, true, il(4)},
        {"IE clear ignores maskable", il(0), 20, 4, false, 0},
        {"IL level bits only", IE | il(1) | k_psr_z, 40, 15, true, il(15) | k_psr_z},
        {"NMI with IE clear keeps IL", il(6), 7, 0, true, il(6)},
        {"vector 15 ignores IE and IL", il(15), 15, 0, true, il(15)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cpu.reset();
        load_with_handler("nop\nhalt\nhandler: halt\n", row.vector);
        cpu.state.psr = row.psr;
        cpu.step();
        cpu.request_interrupt(row.vector, row.level);
        // A refused request is dropped, not held for a later change of PSR.
        EXPECT_FALSE(cpu.state.irq_pending);
        if (row.entered) {
            EXPECT_EQ(cpu.state.pc, label("handler"));
            EXPECT_EQ(cpu.state.psr, row.psr_in_handler);
            EXPECT_EQ(stacked_psr(), row.psr);
            EXPECT_EQ(stacked_pc(), k_code + 2);
        } else {
            EXPECT_EQ(cpu.state.pc, k_code + 2);
            EXPECT_EQ(cpu.state.sp, k_stack);
        }
    }
}

TEST_F(Exception, ARequestAfterExtWaitsForThePrefixedInstruction) {
    load_with_handler("ext 1\nadd %r1, 2\nhalt\nhandler: halt\n", 20);
    cpu.state.psr = IE;
    cpu.step();
    cpu.request_interrupt(21, 2);
    // The replacement wins even with a lower level, 1 against 2.
    cpu.request_interrupt(20, 1);  // a newer held request replaces the older
    EXPECT_TRUE(cpu.state.irq_pending);
    // Entering here would separate the prefix from the word it widens, so PC still points at the
    // add.
    EXPECT_EQ(cpu.state.pc, k_code + 2);
    cpu.step();
    // The prefix supplies the upper bits of the immediate: 1 × 64 + 2 = 66.
    EXPECT_EQ(cpu.state.r[1], 66u);
    EXPECT_FALSE(cpu.state.irq_pending);
    EXPECT_EQ(cpu.state.pc, label("handler"));
    EXPECT_EQ(stacked_pc(), k_code + 4);
    EXPECT_EQ(cpu.interrupt_level(), 1);
}

TEST_F(Exception, ARequestDuringADelayedBranchReturnsToTheTarget) {
    struct Row {
        const char* name;
        const char* slot;
        bool entered;
    };
    // Acceptance is decided again once the slot has run. In the second row r0 is zero after reset,
    // so the slot clears IE and the held request is discarded.
    const Row rows[] = {
        {"entered after the slot", "add %r1, 1", true},
        {"dropped when the slot clears IE", "ld.w %psr, %r0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cpu.reset();
        load_with_handler(std::string("jp.d there\n") + row.slot + "\nhalt\nthere: halt\nhandler: halt\n",
                          20);
        cpu.state.psr = IE;
        cpu.step();
        cpu.request_interrupt(20, 1);
        EXPECT_TRUE(cpu.state.irq_pending);
        cpu.step();
        EXPECT_FALSE(cpu.state.irq_pending);
        EXPECT_FALSE(cpu.state.delay_pending);
        if (row.entered) {
            EXPECT_EQ(cpu.state.pc, label("handler"));
            // The return address is the branch target; returning to the word after the slot would
            // lose the jump.
            EXPECT_EQ(stacked_pc(), label("there"));
        } else {
            EXPECT_EQ(cpu.state.pc, label("there"));
            EXPECT_EQ(cpu.state.sp, k_stack);
        }
    }
}

TEST_F(Exception, ZeroDivisionInADelaySlotIsEnteredAfterTheJump) {
    load_with_handler("jp.d there\ndiv0u %r2\nhalt\nthere: halt\nhandler: halt\n", 4);
    cpu.state.r[2] = 0;
    cpu.step();
    cpu.step();
    EXPECT_EQ(report_ids(), std::vector<std::string>{"delay_slot_soft"});
    EXPECT_EQ(cpu.state.pc, label("handler"));
    EXPECT_EQ(stacked_pc(), label("there"));
}

// The entry's pushes come after the slot's own fault check: a misaligned stack faults at the handler's
// first word, in a run as in steps.
TEST_F(Exception, AnEntryAfterASlotThatFaultsStopsAtTheHandlersFirstWord) {
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "stepped" : "run");
        // The first pass leaves the CPU stopped and its reports in the sink, so both are cleared
        // before the second.
        cpu.state = {};
        sink.reports.clear();
        load_with_handler(
            "jp.d there\ndiv0u %r2\nhalt\nthere: halt\nhandler: ld.w %r1, 1\nld.w %r1, 2\nhalt\n", 4);
        // Two bytes off word alignment, so the entry's 32-bit pushes are misaligned.
        cpu.state.sp = k_stack - 2;
        if (stepped) {
            run();
        } else {
            run_in_bulk();
        }
        EXPECT_TRUE(cpu.stopped());
        EXPECT_EQ(cpu.state.pc, label("handler") + 2);
        // The handler's first load has run and its second has not, which would have left 2.
        EXPECT_EQ(cpu.state.r[1], 1u);
        ASSERT_FALSE(sink.reports.empty());
        EXPECT_EQ(std::string(sink.reports.back().id), "bus_fault");
        EXPECT_EQ(sink.reports.back().address, label("handler"));
    }
}

TEST_F(Exception, AHaltedCpuWakesOnAnAcceptedRequest) {
    struct Row {
        const char* name;
        const char* instruction;
        uint32_t psr;
        int vector;
        int level;
        bool wakes;
    };
    const Row rows[] = {
        {"slp wakes on a level 1 request", "slp", IE, 20, 1, true},
        {"halt wakes on NMI with IE clear", "halt", 0, 7, 0, true},
        {"a rejected request leaves it halted", "slp", IE | il(2), 20, 2, false},
        {"IE clear leaves it halted", "halt", 0, 20, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cpu.reset();
        load_with_handler(std::string(row.instruction) + "\nhalt\nhandler: halt\n", row.vector);
        cpu.state.psr = row.psr;
        cpu.step();
        ASSERT_TRUE(cpu.halted());
        // Both instructions halt the CPU, but only slp counts as sleeping.
        EXPECT_EQ(cpu.sleeping(), std::string(row.instruction) == "slp");
        cpu.request_interrupt(row.vector, row.level);
        EXPECT_EQ(cpu.halted(), !row.wakes);
        EXPECT_FALSE(cpu.state.irq_pending);
        if (row.wakes) {
            EXPECT_EQ(cpu.state.halt_kind, 0);
            EXPECT_EQ(cpu.state.pc, label("handler"));
            // The stacked PC is past the halting instruction, so a return continues the program
            // instead of halting again.
            EXPECT_EQ(stacked_pc(), k_code + 2);
        }
    }
}

// halt in a delay slot completes the branch first, so the CPU can wake and return to the target.
TEST_F(Exception, HaltInADelaySlotCompletesTheBranchBeforeHalting) {
    load_with_handler("jp.d there\nhalt\nhalt\nthere: ld.w %r1, 1\nhalt\nhandler: reti\n", 20);
    cpu.state.psr = IE;
    cpu.step();
    cpu.step();
    EXPECT_EQ(report_ids(), std::vector<std::string>{"delay_slot_soft"});
    EXPECT_TRUE(cpu.halted());
    EXPECT_FALSE(cpu.state.delay_pending);
    EXPECT_EQ(cpu.state.pc, label("there"));
    cpu.request_interrupt(20, 1);
    EXPECT_FALSE(cpu.halted());
    EXPECT_EQ(stacked_pc(), label("there"));
    // reti leads to the branch target, where r1 is loaded before the final halt.
    run();
    EXPECT_EQ(cpu.state.r[1], 1u);
}

TEST_F(Exception, ARequestHeldBeforeASlotHaltWakesItAtOnce) {
    load_with_handler("jp.d there\nslp\nhalt\nthere: halt\nhandler: halt\n", 20);
    cpu.state.psr = IE;
    cpu.step();
    cpu.request_interrupt(20, 3);
    // This one step runs slp, completes the jump and accepts the held request, so the CPU is never
    // seen halted between steps.
    cpu.step();
    EXPECT_FALSE(cpu.halted());
    EXPECT_EQ(cpu.state.pc, label("handler"));
    EXPECT_EQ(stacked_pc(), label("there"));
}

// The entry's vector read and pushes advance the bus counter, but no step is charged for them.
TEST_F(Exception, AnEntryBetweenStepsIsChargedToNoInstruction) {
    load("nop\nhalt\n");
    // The vector leads to the halt, so the step after entry runs a single one-cycle instruction.
    set_vector(20, k_code + 2);
    cpu.state.psr = IE;
    cpu.state.sp = k_ext_ram + 0x100;
    const uint32_t before = bus.cycles;
    cpu.request_interrupt(20, 1);
    EXPECT_EQ(bus.cycles - before, 2u * 8);
    // The 16 cycles spent on entry are absent from the step's own count.
    EXPECT_EQ(cpu.step(), 1u);
}

TEST_F(Exception, AStoppedCpuTakesNoRequest) {
    load("ld.w %r1, 1\n.half 0xE000\n");
    run();
    ASSERT_TRUE(cpu.stopped());
    // Vector 7 would wake a CPU that had merely halted, whatever IE says; after an undefined word
    // even this is refused, and the unmoved SP shows nothing was pushed.
    cpu.request_interrupt(7, 0);
    EXPECT_TRUE(cpu.halted());
    EXPECT_EQ(cpu.state.sp, k_stack);
}

TEST_F(Exception, ResetStartsFromTheResetVectorWithInterruptsDisabled) {
    poke32(k_flash, 0x00C00100);
    load("ld.w %r1, 1\nhalt\n", k_flash + 0x100);
    // State is dirtied on purpose, including a pending prefix, delayed branch and request, so the
    // comparison with a fresh CpuState exposes anything reset leaves behind.
    cpu.state.r[3] = 3;
    cpu.state.psr = IE | il(4);
    cpu.state.stopped = true;
    cpu.state.halted = true;
    cpu.state.ext_count = 2;
    cpu.state.delay_pending = true;
    cpu.state.delay_sp_kind = 1;
    cpu.state.irq_pending = true;
    // The reset vector is still read from the start of flash, not from the moved trap table.
    cpu.set_trap_table_base(0x800);
    cpu.reset();
    CpuState expected;
    expected.pc = 0xC00100;
    EXPECT_EQ(cpu.state, expected);
    // Level 15 is above the cleared IL, so IE alone keeps this request out.
    cpu.request_interrupt(20, 15);
    EXPECT_EQ(cpu.state.pc, 0xC00100u);
    run();
    EXPECT_EQ(cpu.state.r[1], 1u);
}

}  // namespace
}  // namespace vantle::test

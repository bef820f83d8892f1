/*
 * Small assembly programs are loaded into the fixture's CPU and stepped until a diagnostic
 * appears, which is then read back from the recording sink. Warnings leave the CPU running, while
 * faults stop it and attach a register dump. The usual path through a test is load, set registers
 * or memory, step or run, then compare report ids, addresses, texts and the machine state left
 * behind. Loading also places the program counter, so register set-up comes after it and no test
 * sets the start address by hand. The expected addresses follow from two-byte instructions
 * starting at k_code, which is 0x800.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/cpu_fixture.h"

namespace vantle::test {
namespace {

using Reports = CpuFixture;

// One program together with the last report it must produce. The row name is used only for the
// trace of a failing row, so two rows may share an id.
struct ReportRow {
    const char* name;
    uint32_t origin;
    std::string source;
    // Number of step() calls up to and including the one that reports. An ext takes a step of its
    // own, so the ext_triple row needs 3, and a branch and its delay slot take 2.
    int steps;
    DiagKind kind;
    const char* id;
    // Address of the instruction the report blames, not of the data it touched. For a delay slot
    // this is the branch address plus 2: a jp.d at 0xC00122 gives 0xC00124.
    uint32_t address;
    std::string message;
};

// Each report once, with its exact text, kind and address; a fault also stops the CPU.
TEST_F(Reports, EveryReportHasItsExactTextKindAndAddress) {
    const ReportRow rows[] = {
        {"delay_slot_hard", k_flash + 0x122, "jp.d there\nld.b %r2, [%r1]\nthere: halt\n", 2, DiagKind::Fault,
         "delay_slot_hard", 0xC00124,
         "delay slot at 0xC00124: 0xC00124: 2012  ld.b\t%r2, [%r1] (multi-cycle, memory access, or branch — "
         "forbidden)"},
        {"delay_slot_soft", k_code, "jp.d there\ndiv0u %r2\nthere: halt\n", 2, DiagKind::Warning,
         "delay_slot_soft", 0x802,
         "delay slot at 0x000802: 0x000802: 8F20  div0u\t%r2 (not listed as delay-slot-safe in the manual)"},
        {"delay_slot_sp_clobber call.d", k_code, "call.d there\nsub %sp, 4\nthere: halt\n", 2,
         DiagKind::Warning, "delay_slot_sp_clobber", 0x802,
         "0x000802: 8401  sub\t%sp, 4 in delay slot of call.d at 0x000802: SP already adjusted by branch — "
         "stack "
         "will be corrupted"},
        {"delay_slot_sp_clobber ret.d", k_code, "call there\nhalt\nthere: ret.d\nld.w %sp, %r3\n", 3,
         DiagKind::Warning, "delay_slot_sp_clobber", 0x806,
         "0x000806: A031  ld.w\t%sp, %r3 in delay slot of ret.d at 0x000806: SP already adjusted by branch — "
         "stack "
         "will be corrupted"},
        // Bits 3-2 of sd are not read: 5 names SP as 1 does.
        {"delay_slot_sp_clobber ret.d, sd 5", k_code, "call there\nhalt\nthere: ret.d\n.half 0xA035\n", 3,
         DiagKind::Warning, "delay_slot_sp_clobber", 0x806,
         "0x000806: A035  ld.w\t%sp, %r3 in delay slot of ret.d at 0x000806: SP already adjusted by branch — "
         "stack will be corrupted"},
        {"ext_incompat", k_code, "ext 5\nsrl %r1, 1\nhalt\n", 2, DiagKind::Warning, "ext_incompat", 0x802,
         "EXT prefix before 0x000802: 8811  srl\t%r1, 1 at 0x000802: instruction does not support EXT"},
        {"ext_triple", k_code, "ext 1\next 2\next 3\nhalt\n", 3, DiagKind::Warning, "ext_triple", 0x804,
         "excess consecutive ext at 0x000804: hardware uses 1st and latest, discards middle"},
        {"jp_d_rb", k_code, "jp.d %r3\nhalt\n", 1, DiagKind::Fault, "jp_d_rb", 0x800,
         "jp.d %r3 at 0x000800: forbidden (hardware DMA bug, use jp %r3)"},
        {"bus_fault", k_code, "ld.h %r2, [%sp+0]\nhalt\n", 1, DiagKind::Fault, "bus_fault", 0x800,
         "bus fault during instruction at 0x000800"},
        {"undef after one ext", 0xC001FE, "ext 291\n.half 0xE000\n", 2, DiagKind::Fault, "undef", 0xC00200,
         "  0xC001FE: C123  ext\t291\n  0xC00200: E000  <undef>"},
        {"undef after two ext", k_code, "ext 1\next 2\n.half 0xFFFF\n", 3, DiagKind::Fault, "undef", 0x804,
         "  0x000800: C001  ext\t1\n  0x000802: C002  ext\t2\n  0x000804: FFFF  <undef>"},
        {"undef from nowhere", 0x3000, "", 1, DiagKind::Fault, "undef", 0x3000, "  0x003000: FFFF  <undef>"},
        {"undef in a class 5 gap", k_code, ".half 0xB130\n", 1, DiagKind::Fault, "undef", 0x800,
         "  0x000800: B130  <undef>"},
    };
    for (const ReportRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that faulted leaves the CPU stopped, so each row begins with a reset. It has to
        // come before load, because reset takes the program counter from the word at k_flash and
        // would discard the row's origin.
        cpu.reset();
        sink.reports.clear();
        load(row.source, row.origin);
        // The bus_fault row reads a halfword at SP+0, so an odd SP of 0x1FFF makes that access
        // misaligned. Building a std::string compares the id by content rather than by pointer.
        cpu.state.sp = row.id == std::string("bus_fault") ? k_stack - 1 : k_stack;
        for (int i = 0; i < row.steps; ++i)
            cpu.step();
        ASSERT_FALSE(sink.reports.empty());
        // The bus may record its own misalignment report before the CPU adds bus_fault, so the row
        // describes the last report and not the only one.
        const DiagReport& report = sink.reports.back();
        EXPECT_EQ(report.kind, row.kind);
        EXPECT_STREQ(report.id, row.id);
        EXPECT_EQ(report.address, row.address);
        EXPECT_EQ(report.message, row.message);
        EXPECT_EQ(cpu.stopped(), row.kind == DiagKind::Fault);
        EXPECT_EQ(cpu.halted(), row.kind == DiagKind::Fault);
        // The register dump travels in detail and is present for faults only.
        EXPECT_EQ(report.detail.empty(), row.kind == DiagKind::Warning);
    }
}

// The nop puts the faulting jp.d at 0x802, so the PC in the dump can be told apart both from the
// program's start and from the counter after the fetch.
TEST_F(Reports, AFaultCarriesTheRegisterDumpWithTheReportAddressAsPc) {
    load("nop\njp.d %r3\n");
    // Each register gets its own number as a repeated hex digit, for example 10 * 0x11111111 =
    // 0xAAAAAAAA, so a swapped column in the dump is visible. The largest product, 0xFFFFFFFF,
    // still fits in 32 bits.
    for (uint32_t i = 0; i < 16; ++i)
        cpu.state.r[i] = i * 0x11111111u;
    cpu.state.alr = 0xA;
    cpu.state.ahr = 0xB;
    cpu.state.psr = 0x10;
    cpu.step();
    cpu.step();
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].detail,
              "Registers:\n"
              "  R 0=00000000  R 1=11111111  R 2=22222222  R 3=33333333\n"
              "  R 4=44444444  R 5=55555555  R 6=66666666  R 7=77777777\n"
              "  R 8=88888888  R 9=99999999  R10=AAAAAAAA  R11=BBBBBBBB\n"
              "  R12=CCCCCCCC  R13=DDDDDDDD  R14=EEEEEEEE  R15=FFFFFFFF\n"
              "   PC=00000802   SP=00002000  PSR=00000010\n"
              "  ALR=0000000A  AHR=0000000B\n");
    // The live counter has already moved past the two-byte jp.d to 0x804, while the dump shows the
    // report address 0x802.
    EXPECT_EQ(cpu.state.pc, k_code + 4);
}

// The bus's report goes to the recording sink; the CPU's own sink prints its block on stderr.
TEST_F(Reports, TheBusFaultBlockOnStandardErrorMatchesTheExample) {
    load("ld.w %r4, [%r1]\n", 0xC01234);
    // Only the CPU is redirected. The bus keeps the recording sink, which is why its
    // misalign_read32 is absent from the printed text and is the sole id recorded at the end.
    cpu.sink = &cpu.own_sink;
    // R1 = 1 makes the 32-bit load misaligned. Registers not listed become zero, as the dump
    // expects.
    cpu.state.r = {0, 1, 2, 3};
    cpu.state.sp = 0xFF00;
    cpu.state.psr = 0x10;
    testing::internal::CaptureStderr();
    cpu.step();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "\n--- FAULT [bus_fault] at 0xC01234: bus fault during instruction at 0xC01234 ---\n"
              "Registers:\n"
              "  R 0=00000000  R 1=00000001  R 2=00000002  R 3=00000003\n"
              "  R 4=00000000  R 5=00000000  R 6=00000000  R 7=00000000\n"
              "  R 8=00000000  R 9=00000000  R10=00000000  R11=00000000\n"
              "  R12=00000000  R13=00000000  R14=00000000  R15=00000000\n"
              "   PC=00C01234   SP=0000FF00  PSR=00000010\n"
              "  ALR=00000000  AHR=00000000\n"
              "---\n\n");
    EXPECT_EQ(report_ids(), std::vector<std::string>{"misalign_read32"});
}

TEST_F(Reports, AForbiddenSlotWordIsNotExecutedAndTheBranchStaysPending) {
    load("jrne.d there\nld.w %r1, [%r2]\nthere: halt\n");
    cpu.state.r[1] = 0x1111;
    // The address is aligned, so the load would replace R1 if it were executed. R1 keeping 0x1111
    // therefore shows that the slot word was rejected first.
    cpu.state.r[2] = 0x1800;
    run();
    EXPECT_EQ(report_ids(), std::vector<std::string>{"delay_slot_hard"});
    EXPECT_EQ(cpu.state.r[1], 0x1111u);
    // This value alone does not show whether the branch was taken, since the label is also at
    // k_code + 4. The pending flag checked next tells the two apart.
    EXPECT_EQ(cpu.state.pc, k_code + 4);
    EXPECT_TRUE(cpu.state.delay_pending);
    EXPECT_TRUE(cpu.stopped());
}

TEST_F(Reports, AnExtHeldIntoADelaySlotFaults) {
    load("jp.d there\nadd %r1, 1\nthere: halt\n");
    cpu.step();
    // The prefix count is set by hand between the branch and its slot, so the add meets a held
    // prefix while the delay slot is pending.
    cpu.state.ext_count = 1;
    cpu.step();
    ASSERT_EQ(report_ids(), std::vector<std::string>{"delay_slot_ext"});
    EXPECT_EQ(sink.reports[0].message, "EXT prefix applied inside delay slot at 0x000802");
    EXPECT_EQ(sink.reports[0].address, k_code + 2);
    // The add did not run: R1 would otherwise be 1.
    EXPECT_EQ(cpu.state.r[1], 0u);
    EXPECT_TRUE(cpu.stopped());
}

TEST_F(Reports, WarnedInstructionsStillRun) {
    // Each case gives the starting state, the program and the state after halt. For call.d, the
    // push takes SP from 0x2000 to 0x1FFC and stores the return address k_code + 4, past the slot;
    // the sub then leaves 0x1FF8. With ext 8, the load reads 0x1800 + 8 = 0x1808, but R2 grows
    // only by the access size, to 0x1804. Of four exts, the first supplies bits from 19 up and the
    // latest bits from 6 up, so 2 and 3 vanish. PC ends one instruction past the halt.
    const CpuCase cases[] = {
        {"call.d with sub %sp in the slot",
         {},
         "call.d there\nsub %sp, 4\nthere: halt\n",
         {{"sp", k_stack - 8}, {"pc", k_code + 6}, {"[0x1FFC]", k_code + 4}}},
        {"ext before srl: shift by 1, EXT cleared", {{"r1", 8}}, "ext 5\nsrl %r1, 1\nhalt\n", {{"r1", 4}}},
        {"ext before [%rb]+: displacement used, size added",
         {{"r2", 0x1800}, {"[0x1808]", 0x42}},
         "ext 8\nld.w %r1, [%r2]+\nhalt\n",
         {{"r1", 0x42}, {"r2", 0x1804}}},
        {"ext before ld.w %rd, %rs is ignored", {{"r3", 5}}, "ext 1\nld.w %r2, %r3\nhalt\n", {{"r2", 5}}},
        {"ext ext ext ext add: first and latest",
         {{"r1", 0}},
         "ext 1\next 2\next 3\next 4\nadd %r1, 1\nhalt\n",
         {{"r1", (1u << 19) | (4u << 6) | 1}}},
        {"jreq.d with div0u in the slot",
         {{"alr", 5}, {"r2", 3}, {"ahr", 7}, {"psr", k_psr_z}},
         "jreq.d there\ndiv0u %r2\nhalt\nthere: halt\n",
         {{"ahr", 0}, {"pc", k_code + 8}}},
    };
    for (const CpuCase& c : cases)
        check(c, Warnings::Expected);
}

// The warning is given for the third prefix and again for the fourth, each at its own address,
// 0x804 and 0x806.
TEST_F(Reports, FourExtsWarnTwice) {
    load("ext 1\next 2\next 3\next 4\nadd %r1, 1\nhalt\n");
    run();
    ASSERT_EQ(report_ids(), (std::vector<std::string>{"ext_triple", "ext_triple"}));
    EXPECT_EQ(sink.reports[0].address, k_code + 4);
    EXPECT_EQ(sink.reports[1].address, k_code + 6);
}

TEST_F(Reports, EveryPassOfALoopWarnsAgain) {
    load(
        "li %r2, 1000\n"
        "loop: ext 5\n"
        "srl %r1, 1\n"
        "sub %r2, 1\n"
        "jrne loop\n"
        "halt\n");
    run(10000);
    // The same srl at the same address reports once per pass: the CPU does not merge repeats
    // before handing them to the sink.
    EXPECT_EQ(sink.reports.size(), 1000u);
    for (const DiagReport& report : sink.reports)
        EXPECT_STREQ(report.id, "ext_incompat");
}

// The quoted disassembly is read through the bus again, at the fetch's price.
TEST_F(Reports, TheQuotedDisassemblyIsChargedToTheInstruction) {
    load("ext 5\nsrl %r1, 1\nhalt\n", k_flash + 0x100);
    EXPECT_EQ(cpu.step(), 3u);
    // Twice the plain ext's 3: the srl costs 3, and reading its word again for the warning text
    // adds another 3.
    EXPECT_EQ(cpu.step(), 6u);
}

TEST_F(Reports, ALatchFoundAfterAFaultReportsNothingMore) {
    load(".half 0xE000\n");
    // The latch is raised before the step, so the undefined opcode and a pending bus fault meet in
    // one instruction. Only undef is reported, yet the latch must still be cleared, or the next
    // step after a restart would report it.
    bus.fault_latch = true;
    cpu.step();
    EXPECT_EQ(report_ids(), std::vector<std::string>{"undef"});
    EXPECT_FALSE(bus.fault_latch);
}

TEST_F(Reports, ALatchLeftByAnEntryBetweenStepsIsReportedByTheNextStep) {
    load("nop\nnop\n");
    set_vector(7, k_code);
    // 0x1FFE is not a multiple of 4, so both 32-bit pushes of the interrupt entry are misaligned
    // and the bus reports each one.
    cpu.state.sp = k_stack - 2;
    cpu.request_interrupt(7, 0);
    EXPECT_EQ(report_ids(), (std::vector<std::string>{"misalign_write32", "misalign_write32"}));
    cpu.step();
    ASSERT_EQ(sink.reports.size(), 3u);
    EXPECT_STREQ(sink.reports[2].id, "bus_fault");
    // The entry ran outside step(), so the latch is noticed one step later and charged to the
    // instruction then executed, the nop at the vector's target.
    EXPECT_EQ(sink.reports[2].address, k_code);
}

TEST_F(Reports, ResetRestartsAStoppedCpu) {
    // Reset reads its start address from the first word of flash, so the program's address has to
    // be there before reset() is called.
    poke32(k_flash, k_code);
    load("jp.d %r3\n");
    cpu.step();
    ASSERT_TRUE(cpu.stopped());
    cpu.reset();
    EXPECT_FALSE(cpu.stopped());
    EXPECT_FALSE(cpu.halted());
    EXPECT_EQ(cpu.state.pc, k_code);
}

}  // namespace
}  // namespace vantle::test

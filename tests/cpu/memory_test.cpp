/*
 * Runs short assembly programs on the emulated CPU and checks the registers, memory, flags and
 * cycle counts that its memory instructions leave behind. Most tests are tables in which a case
 * names its starting values, a source ending in halt and the values expected afterwards, and check
 * takes the cases one by one. A name in brackets is the 32-bit little-endian word at that address,
 * so the position of a stored byte can be read off the expected number. The later tests drive the
 * CPU and the bus directly, because they look at the cost of a single step, at reports or at the
 * accesses an observer is told of.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/cpu_fixture.h"
#include "support/recording_observer.h"

namespace vantle::test {
namespace {

constexpr uint32_t Z = k_psr_z;

using Memory = CpuFixture;

TEST_F(Memory, LoadsAndStoresThroughARegister) {
    // The word 0x000080F0 has the top bit set both in its lowest byte, F0, and in its lower
    // halfword, 80F0, so sign and zero extension give different results. The narrow stores show
    // the lane: a byte stored at 0x1801 lands in bits 8 to 15 and gives 0x3400, a halfword stored
    // at 0x1802 lands in the upper half and gives 0x56780000, and the neighbouring bytes stay 0.
    const CpuCase cases[] = {
        {"ld.b sign-extends",
         {{"r1", 0x1800}, {"[0x1800]", 0x000080F0}},
         "ld.b %r2, [%r1]\nhalt",
         {{"r2", 0xFFFFFFF0}, {"r1", 0x1800}}},
        {"ld.ub zero-extends",
         {{"r1", 0x1800}, {"[0x1800]", 0x000080F0}},
         "ld.ub %r2, [%r1]\nhalt",
         {{"r2", 0xF0}}},
        {"ld.h sign-extends",
         {{"r1", 0x1800}, {"[0x1800]", 0x000080F0}},
         "ld.h %r2, [%r1]\nhalt",
         {{"r2", 0xFFFF80F0}}},
        {"ld.uh zero-extends",
         {{"r1", 0x1800}, {"[0x1800]", 0x000080F0}},
         "ld.uh %r2, [%r1]\nhalt",
         {{"r2", 0x80F0}}},
        {"ld.w", {{"r1", 0x1800}, {"[0x1800]", 0x89ABCDEF}}, "ld.w %r2, [%r1]\nhalt", {{"r2", 0x89ABCDEF}}},
        {"ld.b store",
         {{"r1", 0x1801}, {"r2", 0x1234}, {"[0x1800]", 0}},
         "ld.b [%r1], %r2\nhalt",
         {{"[0x1800]", 0x3400}}},
        {"ld.h store",
         {{"r1", 0x1802}, {"r2", 0x12345678}, {"[0x1800]", 0}},
         "ld.h [%r1], %r2\nhalt",
         {{"[0x1800]", 0x56780000}}},
        {"ld.w store",
         {{"r1", 0x1800}, {"r2", 0x12345678}},
         "ld.w [%r1], %r2\nhalt",
         {{"[0x1800]", 0x12345678}}},
        {"loads and stores set no flag",
         {{"r1", 0x1800}, {"[0x1800]", 0}, {"psr", 0}},
         "ld.w %r2, [%r1]\nhalt",
         {{"psr", 0}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Memory, PostIncrementAddsTheAccessSizeAfterTheAccess) {
    // When the destination is also the base, the increment is added to the loaded value, not to
    // the old address: 0x100 + 4 gives 0x104, and the byte 0xFF, extended to -1, plus 1 gives 0. A
    // store whose source is the base goes the other way and writes the register as it was before
    // the increment, 0x1800.
    const CpuCase cases[] = {
        {"ld.b [%rb]+",
         {{"r1", 0x1800}, {"[0x1800]", 0x7F}},
         "ld.b %r2, [%r1]+\nhalt",
         {{"r2", 0x7F}, {"r1", 0x1801}}},
        {"ld.ub [%rb]+",
         {{"r1", 0x1800}, {"[0x1800]", 0x80}},
         "ld.ub %r2, [%r1]+\nhalt",
         {{"r2", 0x80}, {"r1", 0x1801}}},
        {"ld.h [%rb]+",
         {{"r1", 0x1800}, {"[0x1800]", 0x8000}},
         "ld.h %r2, [%r1]+\nhalt",
         {{"r2", 0xFFFF8000}, {"r1", 0x1802}}},
        {"ld.uh [%rb]+",
         {{"r1", 0x1800}, {"[0x1800]", 0x8000}},
         "ld.uh %r2, [%r1]+\nhalt",
         {{"r2", 0x8000}, {"r1", 0x1802}}},
        {"ld.w [%rb]+",
         {{"r1", 0x1800}, {"[0x1800]", 7}},
         "ld.w %r2, [%r1]+\nhalt",
         {{"r2", 7}, {"r1", 0x1804}}},
        {"rd = rb: loaded value plus the size",
         {{"r4", 0x1800}, {"[0x1800]", 0x100}},
         "ld.w %r4, [%r4]+\nhalt",
         {{"r4", 0x104}}},
        {"rd = rb byte", {{"r4", 0x1800}, {"[0x1800]", 0xFF}}, "ld.b %r4, [%r4]+\nhalt", {{"r4", 0}}},
        {"store [%rb]+ byte",
         {{"r1", 0x1800}, {"r2", 0xAB}, {"[0x1800]", 0}},
         "ld.b [%r1]+, %r2\nhalt",
         {{"[0x1800]", 0xAB}, {"r1", 0x1801}}},
        {"store [%rb]+ half",
         {{"r1", 0x1800}, {"r2", 0xABCD}, {"[0x1800]", 0}},
         "ld.h [%r1]+, %r2\nhalt",
         {{"[0x1800]", 0xABCD}, {"r1", 0x1802}}},
        {"store rs = rb stores the old value",
         {{"r1", 0x1800}},
         "ld.w [%r1]+, %r1\nhalt",
         {{"[0x1800]", 0x1800}, {"r1", 0x1804}}},
        {"a sequence walks the array",
         {{"r1", 0x1800}, {"[0x1800]", 1}, {"[0x1804]", 2}},
         "ld.w %r2, [%r1]+\nld.w %r3, [%r1]+\nadd %r2, %r3\nhalt",
         {{"r2", 3}, {"r1", 0x1808}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Memory, ExtDisplacementOfRegisterAddressing) {
    // An EXT prefix supplies a byte displacement and leaves the base register alone. Two prefixes
    // join as e1 above the 13 bits of e2: 1 and 0x10 give 0x2000 + 0x10, so a base of 0x100000
    // reads 0x102010.
    const CpuCase cases[] = {
        {"one ext adds e1",
         {{"r2", 0x1800}, {"[0x1808]", 0x55}},
         "ext 8\nld.w %r1, [%r2]\nhalt",
         {{"r1", 0x55}, {"r2", 0x1800}}},
        {"two ext add e1:e2",
         {{"r2", 0x100000}, {"[0x102010]", 0x66}},
         "ext 1\next 0x10\nld.w %r1, [%r2]\nhalt",
         {{"r1", 0x66}}},
        {"store with ext",
         {{"r2", 0x1800}, {"r1", 0x77}},
         "ext 4\nld.w [%r2], %r1\nhalt",
         {{"[0x1804]", 0x77}}},
        {"bit operation with ext",
         {{"r1", 0x1800}, {"[0x1804]", 0}},
         "ext 4\nbset [%r1], 3\nhalt",
         {{"[0x1804]", 0x08}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Memory, StackRelativeDisplacementIsScaledOnlyWithoutExt) {
    // Without EXT the 6-bit field counts units of the access size, with EXT it counts bytes. The
    // source's +124 on a halfword is encoded as 62; after ext 0 it means 62 bytes, so the read is
    // at 0x183E, the upper half of the word at 0x183C. With two prefixes the field forms the
    // lowest 6 bits, so an e2 of 1 is worth 64 and the address is 0x1040. Byte accesses are not
    // scaled in either form: +63 reads 0x183F, the top byte of its word.
    const CpuCase cases[] = {
        {"ld.h [%sp+126] reads SP + 126",
         {{"sp", 0x1800}, {"[0x187C]", 0x12340000}},
         "ld.h %r1, [%sp+126]\nhalt",
         {{"r1", 0x1234}}},
        {"with ext 0 the field is bytes",
         {{"sp", 0x1800}, {"[0x183C]", 0x56780000}},
         "ext 0\nld.h %r1, [%sp+124]\nhalt",
         {{"r1", 0x5678}}},
        {"ld.w scales by 4",
         {{"sp", 0x1800}, {"[0x18FC]", 0xCAFE}},
         "ld.w %r1, [%sp+252]\nhalt",
         {{"r1", 0xCAFE}}},
        {"ld.b unscaled",
         {{"sp", 0x1800}, {"[0x183C]", 0x80000000}},
         "ld.b %r1, [%sp+63]\nhalt",
         {{"r1", 0xFFFFFF80}}},
        {"ld.ub", {{"sp", 0x1800}, {"[0x1800]", 0xFF}}, "ld.ub %r1, [%sp+0]\nhalt", {{"r1", 0xFF}}},
        {"ld.uh", {{"sp", 0x1800}, {"[0x1804]", 0xFFFF}}, "ld.uh %r1, [%sp+4]\nhalt", {{"r1", 0xFFFF}}},
        {"ld.b sign", {{"sp", 0x1800}, {"[0x1804]", 0x80}}, "ld.b %r1, [%sp+4]\nhalt", {{"r1", 0xFFFFFF80}}},
        {"two ext: e1:e2:imm6",
         {{"sp", 0x1000}, {"[0x1040]", 0x99}},
         "ext 0\next 1\nld.w %r1, [%sp+0]\nhalt",
         {{"r1", 0x99}}},
        {"st.b",
         {{"sp", 0x1800}, {"r1", 0x1AB}, {"[0x1800]", 0}},
         "ld.b [%sp+3], %r1\nhalt",
         {{"[0x1800]", 0xAB000000}}},
        {"st.h scaled",
         {{"sp", 0x1800}, {"r1", 0xBEEF}, {"[0x1804]", 0}},
         "ld.h [%sp+6], %r1\nhalt",
         {{"[0x1804]", 0xBEEF0000}}},
        {"st.w scaled, SP unchanged",
         {{"sp", 0x1800}, {"r1", 0x12345678}},
         "ld.w [%sp+8], %r1\nhalt",
         {{"[0x1808]", 0x12345678}, {"sp", 0x1800}}},
        {"add %sp, imm10 scales by 4 and sets no flag",
         {{"sp", 0x1000}, {"psr", 0}},
         "add %sp, 4092\nhalt",
         {{"sp", 0x1FFC}, {"psr", 0}}},
        {"sub %sp, imm10", {{"sp", 0x1000}}, "sub %sp, 8\nhalt", {{"sp", 0xFF8}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Memory, BitOperationsOnAByte) {
    // The first two cases start with C or N set to show that btst changes Z and nothing else. The
    // bclr case works on 0x1801, so bit 0 of that byte is bit 8 of the word and 0xFFFF becomes
    // 0xFEFF. In the bnot case bit 4 goes off and bit 5 comes on, turning 0x10 into 0x20.
    const CpuCase cases[] = {
        {"btst set bit: Z clear",
         {{"r1", 0x1800}, {"[0x1800]", 0x80}, {"psr", Z | k_psr_c}},
         "btst [%r1], 7\nhalt",
         {{"psr", k_psr_c}}},
        {"btst clear bit: Z set",
         {{"r1", 0x1800}, {"[0x1800]", 0x7F}, {"psr", k_psr_n}},
         "btst [%r1], 7\nhalt",
         {{"psr", Z | k_psr_n}}},
        {"bclr",
         {{"r1", 0x1801}, {"[0x1800]", 0xFFFF}, {"psr", 0}},
         "bclr [%r1], 0\nhalt",
         {{"[0x1800]", 0xFEFF}, {"psr", 0}}},
        {"bset", {{"r1", 0x1800}, {"[0x1800]", 0}}, "bset [%r1], 7\nhalt", {{"[0x1800]", 0x80}}},
        {"bnot twice",
         {{"r1", 0x1800}, {"[0x1800]", 0x10}},
         "bnot [%r1], 4\nbnot [%r1], 5\nhalt",
         {{"[0x1800]", 0x20}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Memory, PushnAndPopnKeepR0Lowest) {
    // The operand names the highest register, so %r2 moves three words and SP goes from 0x2000
    // down by 12 to 0x1FF4, with R0 at the new SP. All sixteen take 64 bytes, which gives 0x1FC0.
    // The restoring case clears the registers in between, so that the values can only have come
    // back from the stack.
    const CpuCase cases[] = {
        {"pushn %r2 layout",
         {{"r0", 10}, {"r1", 11}, {"r2", 12}, {"r3", 13}},
         "pushn %r2\nhalt",
         {{"sp", 0x1FF4}, {"[0x1FF4]", 10}, {"[0x1FF8]", 11}, {"[0x1FFC]", 12}}},
        {"pushn then popn restores",
         {{"r0", 10}, {"r1", 11}, {"r2", 12}},
         "pushn %r2\nld.w %r0, 0\nld.w %r1, 0\nld.w %r2, 0\npopn %r2\nhalt",
         {{"r0", 10}, {"r1", 11}, {"r2", 12}, {"sp", 0x2000}}},
        {"popn %r0 takes one word",
         {{"[0x1FF0]", 5}, {"sp", 0x1FF0}},
         "popn %r0\nhalt",
         {{"r0", 5}, {"sp", 0x1FF4}}},
        {"pushn %r15 pushes all sixteen",
         {{"r15", 0xF}},
         "pushn %r15\nhalt",
         {{"sp", 0x1FC0}, {"[0x1FFC]", 0xF}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// Each step costs its fetch and its data accesses as the bus charges them, and at least one cycle.
TEST_F(Memory, StepCostIsTheBusCyclesOfTheInstruction) {
    // One step is measured for each row; origin places the code and r1 serves as the data address
    // where the source uses one.
    struct Row {
        const char* name;
        uint32_t origin;
        const char* source;
        uint32_t r1;
        uint32_t cycles;
    };
    // Where a cost is written as a sum, the 1 is the fetch from internal RAM and the rest is the
    // data access. A word in external RAM costs twice a halfword: 6 is 2 * 3 for reading and 8 is
    // 2 * 4 for writing. Data in internal RAM adds nothing. Code outside internal RAM pays for its
    // own fetch instead of the 1, hence 3 and not 1 + 3.
    const Row rows[] = {
        {"register instruction in internal RAM", k_code, "add %r2, %r3", 0, 1},
        {"ld.w from internal RAM", k_code, "ld.w %r2, [%r1]", 0x1800, 1},
        {"ld.w from external RAM", k_code, "ld.w %r2, [%r1]", k_ext_ram, 1 + 6},
        {"ld.b from external RAM", k_code, "ld.b %r2, [%r1]", k_ext_ram, 1 + 3},
        {"st.w to external RAM", k_code, "ld.w [%r1], %r2", k_ext_ram, 1 + 8},
        {"st.h to external RAM", k_code, "ld.h [%r1], %r2", k_ext_ram, 1 + 4},
        {"fetch from flash at wait 2", k_flash + 0x100, "add %r2, %r3", 0, 3},
        {"fetch from external RAM", k_ext_ram + 0x100, "add %r2, %r3", 0, 3},
        {"fetch from nowhere", 0x3000, "", 0, 1},
        {"pushn to internal RAM", k_code, "pushn %r3", 0, 1},
        {"pushn to external RAM", k_code, "ld.w %sp, %r1", k_ext_ram + 0x100, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The register is set last, after both the reset and the load, so that neither can disturb
        // it.
        cpu.reset();
        load(row.source, row.origin);
        cpu.state.r[1] = row.r1;
        EXPECT_EQ(cpu.step(), row.cycles);
    }
}

TEST_F(Memory, PushesChargeTheStackMemory) {
    load("pushn %r3\nhalt");
    cpu.state.sp = k_ext_ram + 0x100;
    // Four registers, R0 to R3, each cost a word store of 8 cycles; with the fetch that makes 33.
    // The stack pointer starts 0x100 above the base, so the 16 bytes pushed stay inside external
    // RAM.
    EXPECT_EQ(cpu.step(), 1u + 4 * 8);
}

TEST_F(Memory, MisalignedAccessReportsAndStopsTheCpu) {
    // The address 0x1802 is even but not a multiple of 4. The load still delivers the whole word
    // that contains it, the one at 0x1800, and leaves two reports: first the one on the misaligned
    // read, then the fault, which carries the address of the instruction and not that of the data.
    // The latch must be clear at the end although the CPU stays stopped.
    load("ld.w %r2, [%r1]\nhalt");
    cpu.state.r[1] = 0x1802;
    poke32(0x1800, 0xAABBCCDD);
    run();
    ASSERT_EQ(report_ids(), (std::vector<std::string>{"misalign_read32", "bus_fault"}));
    EXPECT_EQ(sink.reports[1].address, k_code);
    EXPECT_EQ(cpu.state.r[2], 0xAABBCCDDu);
    EXPECT_TRUE(cpu.stopped());
    EXPECT_TRUE(cpu.halted());
    EXPECT_FALSE(bus.fault_latch);
}

// Running in bulk reads and writes RAM without the bus's ordinary path, so an observer must still be told of
// every access, in order, as when the CPU steps.
TEST_F(Memory, AnObservedBusIsToldEveryAccessOfARunAsOfSteps) {
    // Three passes, each a store and then a load of the same word, make six accesses; the
    // instruction fetches are not among them. Storing first also means that what an earlier round
    // left in RAM is never read.
    const char* loop = R"(
        ld.w    %r2, 3
loop:   ld.w    [%r1], %r2
        ld.w    %r3, [%r1]+
        sub     %r2, 1
        jrne    loop
        halt
)";
    // Both rounds start from a default CPU state and the same address. The observer is attached
    // only after loading, so that placing the program cannot add to its list.
    const auto accesses = [&](bool stepped) {
        cpu.state = {};
        load(loop);
        set("r1", k_data);
        RecordingObserver observer;
        bus.set_observer(&observer);
        if (stepped) {
            run();
        } else {
            run_in_bulk();
        }
        // The observer is local to the lambda, so the bus must let go of it before it is
        // destroyed.
        bus.set_observer(nullptr);
        EXPECT_TRUE(cpu.state.halted);
        return observer.seen;
    };
    const std::vector<RecordingObserver::Seen> stepped = accesses(true);
    // A fixed count is checked as well, because two empty lists would also compare equal.
    EXPECT_EQ(stepped.size(), 6u);
    EXPECT_EQ(accesses(false), stepped);
}

}  // namespace
}  // namespace vantle::test

/*
 * Tests the mac instruction, which multiplies signed halfwords from two arrays and adds the
 * products to the 64-bit value in ahr and alr. The register it names holds the count and the next
 * two hold the array addresses; all three move on with each element. The tables run the same sums
 * over internal RAM, external RAM and unmapped addresses, and the remaining tests set the
 * registers by hand to look at overflow, step cost, interruption, a preceding ext and
 * misalignment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/cpu_fixture.h"

namespace vantle::test {
namespace {

constexpr uint32_t MO = k_psr_mo;

using Mac = CpuFixture;

// Halfwords 1, -2, 3 against 4, 5, -6: 4 - 10 - 18 = -24.
std::vector<std::pair<std::string, uint32_t>> arrays_at(uint32_t first, uint32_t second) {
    // The words are little-endian, so 0xFFFE0001 puts 1 at the first address and -2 two bytes
    // further on. The count and the addresses go to r4, r5 and r6, which ties these rows to mac
    // %r4.
    return {{"r4", 3},
            {"r5", first},
            {"r6", second},
            {"[" + std::to_string(first) + "]", 0xFFFE0001},
            {"[" + std::to_string(first + 4) + "]", 0x00000003},
            {"[" + std::to_string(second) + "]", 0x00050004},
            {"[" + std::to_string(second + 4) + "]", 0x0000FFFA}};
}

TEST_F(Mac, EveryPathGivesTheSameRegisters) {
    const uint32_t ram = k_ext_ram;
    // The sum -24 appears as 0xFFFFFFE8 in alr with ahr all ones, and three elements move each
    // address by 6. The odd-address row picks the middle bytes: 0x00030200 gives 0x0302 and
    // 0x00000500 gives 5. Unmapped halfwords read as 0xFFFF, that is -1, so two of them add 1:
    // five elements take 0xFFFFFFFE to 3 with a carry into ahr. The row that runs off the RAM adds
    // 2 * 3 and then -1 * 3, which makes 3.
    const CpuCase cases[] = {
        {"per element in internal RAM",
         arrays_at(0x1800, 0x1900),
         "mac %r4\nhalt",
         {{"alr", 0xFFFFFFE8}, {"ahr", 0xFFFFFFFF}, {"r4", 0}, {"r5", 0x1806}, {"r6", 0x1906}, {"psr", 0}}},
        {"bulk in external RAM",
         arrays_at(ram, ram + 0x100),
         "mac %r4\nhalt",
         {{"alr", 0xFFFFFFE8},
          {"ahr", 0xFFFFFFFF},
          {"r4", 0},
          {"r5", ram + 6},
          {"r6", ram + 0x106},
          {"psr", 0}}},
        {"adds to the accumulator",
         [&] {
             // Starting from 30, the sum of -24 leaves 6 and a clear high word.
             auto before = arrays_at(ram, ram + 0x100);
             before.push_back({"alr", 30});
             before.push_back({"ahr", 0});
             return before;
         }(),
         "mac %r4\nhalt",
         {{"alr", 6}, {"ahr", 0}}},
        {"bulk at odd external-RAM addresses",
         {{"r4", 1},
          {"r5", ram + 1},
          {"r6", ram + 0x101},
          {"[1048576]", 0x00030200},
          {"[1048832]", 0x00000500}},
         "mac %r4\nhalt",
         {{"alr", 0x302 * 5}, {"ahr", 0}, {"r5", ram + 3}, {"r6", ram + 0x103}}},
        {"bulk beyond the flash adds n",
         {{"r4", 5}, {"r5", 0xC80000}, {"r6", 0x1D00000}, {"alr", 0xFFFFFFFE}, {"ahr", 0}},
         "mac %r4\nhalt",
         {{"alr", 3}, {"ahr", 1}, {"r4", 0}, {"r5", 0xC8000A}, {"r6", 0x1D0000A}, {"psr", 0}}},
        {"a range running past the RAM reads the unmapped rest",
         {{"r4", 2},
          {"r5", ram + 0x3FFFE},
          {"r6", 0x1800},
          {"[1310716]", 0x00020000},
          {"[6144]", 0x00030003}},
         "mac %r4\nhalt",
         {{"alr", 6 - 3}, {"ahr", 0}, {"r5", ram + 0x40002}}},
        {"count register 15 wraps to r0 and r1",
         {{"r15", 1}, {"r0", 0x1800}, {"r1", 0x1900}, {"[6144]", 7}, {"[6400]", 6}},
         "mac %r15\nhalt",
         {{"alr", 42}, {"r15", 0}, {"r0", 0x1802}, {"r1", 0x1902}}},
        {"count 0 changes nothing",
         {{"r4", 0}, {"r5", 0x1800}, {"r6", 0x1900}, {"alr", 9}, {"ahr", 8}},
         "mac %r4\nhalt",
         {{"alr", 9}, {"ahr", 8}, {"r5", 0x1800}, {"r6", 0x1900}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

TEST_F(Mac, OverflowSetsMoOnEveryPath) {
    const uint32_t ram = k_ext_ram;
    struct Row {
        const char* name;
        uint32_t first;
        uint32_t second;
        uint32_t ahr;
        uint32_t alr;
        int16_t a;
        int16_t b;
        uint32_t psr_after;
    };
    // Adding 1 to the largest 64-bit value, or -1 to the smallest, overflows. The rows beyond the
    // flash leave a and b at 0 because their elements read as -1 and give the product 1; from an
    // accumulator of -1 this reaches 0, which carries out of the top but does not overflow.
    const Row rows[] = {
        {"per element, positive overflow", 0x1800, 0x1900, 0x7FFFFFFF, 0xFFFFFFFF, 1, 1, MO},
        {"per element, negative overflow", 0x1800, 0x1900, 0x80000000, 0, -1, 1, MO},
        {"per element, opposite signs never overflow", 0x1800, 0x1900, 0x7FFFFFFF, 0xFFFFFFFF, -1, 1, 0},
        {"bulk RAM, positive overflow", ram, ram + 0x100, 0x7FFFFFFF, 0xFFFFFFFF, 1, 1, MO},
        {"bulk RAM, negative overflow", ram, ram + 0x100, 0x80000000, 0, 1, -1, MO},
        {"beyond the flash, positive overflow", 0xC80000, 0xC90000, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0, MO},
        {"beyond the flash from negative", 0xC80000, 0xC90000, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts afresh, or the flag and the halt left by the row before would reach it.
        cpu.reset();
        load("mac %r4\nhalt\n");
        // Rows beyond the flash have no memory to fill.
        if (row.first < k_flash) {
            // Going through uint16_t stores -1 as 0x0000FFFF; widening the int16_t directly would
            // fill the upper halfword too.
            poke32(row.first, static_cast<uint16_t>(row.a));
            poke32(row.second, static_cast<uint16_t>(row.b));
        }
        cpu.state.r[4] = 1;
        cpu.state.r[5] = row.first;
        cpu.state.r[6] = row.second;
        cpu.state.ahr = row.ahr;
        cpu.state.alr = row.alr;
        run();
        EXPECT_EQ(cpu.state.psr, row.psr_after);
    }
}

TEST_F(Mac, MoIsSticky) {
    load("mac %r4\nhalt\n");
    poke32(0x1800, 1);
    poke32(0x1900, 1);
    // The list fills r0 to r6 in order, so the 1 is the count in r4, and the registers after them
    // become 0.
    cpu.state.r = {0, 0, 0, 0, 1, 0x1800, 0x1900};
    // 1 * 1 added to 0 cannot overflow, so the flag seen afterwards is the one set here; alr at 1
    // shows that the mac did run.
    cpu.state.psr = MO;
    run();
    EXPECT_EQ(cpu.state.psr, MO);
    EXPECT_EQ(cpu.state.alr, 1u);
}

// Where the bus charges nothing a long count runs sixteen elements a step, the mac left to run again.
TEST_F(Mac, BulkPathsChargeTheRamOnceAndTheVoidNothing) {
    struct Row {
        const char* name;
        uint32_t first;
        uint32_t second;
        uint32_t count;
        uint32_t steps;
        uint32_t cycles;
    };
    // For external RAM, 100 elements need 200 halfword reads of 3 cycles each, plus 1 for the
    // fetch: 601. In internal RAM six steps take 96 elements and a seventh takes the last 4, at
    // one cycle a step.
    const Row rows[] = {
        {"external RAM: 2n reads at wait 2", k_ext_ram, k_ext_ram + 0x1000, 100, 1, 1 + 2 * 100 * 3},
        {"per element in internal RAM", 0x1000, 0x1400, 100, 7, 7},
        {"beyond the flash", 0xC80000, 0xC80000, 0xFFFFFFFF, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cpu.reset();
        load("mac %r4\nhalt\n");
        cpu.state.r[4] = row.count;
        cpu.state.r[5] = row.first;
        cpu.state.r[6] = row.second;
        const uint32_t mac_at = cpu.state.pc;
        uint32_t steps = 0;
        uint32_t cycles = 0;
        // The PC stays on the mac while elements remain. The limit on steps lets the loop go one
        // step too far at most, so a mac that never finishes fails the test instead of hanging it.
        do {
            cycles += cpu.step();
            ++steps;
        } while (cpu.state.pc == mac_at && steps <= row.steps);
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(cycles, row.cycles);
        EXPECT_EQ(cpu.state.r[4], 0u);
    }
}

// A count near 2^32 over internal RAM once held the host for a minute inside one step.
TEST_F(Mac, LongCountInInternalRamStaysInterruptible) {
    load("mac %r4\nhalt\n");
    cpu.state.r[4] = 0xFFFFFFFF;
    cpu.state.r[5] = 0x1000;
    cpu.state.r[6] = 0x1000;
    const uint32_t mac_at = cpu.state.pc;
    EXPECT_EQ(cpu.step(), 1u);
    // The registers hold the progress, 16 elements or 32 bytes an array, so the mac can resume
    // from them after an interrupt taken between two steps.
    EXPECT_EQ(cpu.state.pc, mac_at);
    EXPECT_EQ(cpu.state.r[4], 0xFFFFFFFF - 16);
    EXPECT_EQ(cpu.state.r[5], 0x1000u + 32);
    EXPECT_EQ(cpu.state.r[6], 0x1000u + 32);
}

TEST_F(Mac, ExtBeforeMacIsWarnedAndCleared) {
    load("ext 1\nmac %r4\nhalt\n");
    // Even a count of 0 gives the warning, and the ext must not carry over to the instruction
    // after the mac.
    cpu.state.r[4] = 0;
    run();
    EXPECT_EQ(report_ids(), std::vector<std::string>{"ext_incompat"});
    EXPECT_EQ(cpu.state.ext_count, 0);
}

// A misaligned element ends the loop at once: the step stops the CPU, and a huge count would otherwise
// repeat the bus's report for every element.
TEST_F(Mac, AMisalignedElementEndsTheLoopWithOneReport) {
    load("mac %r4\nhalt\n");
    cpu.state.r[4] = 0xFFFFFFFF;
    cpu.state.r[5] = 0x1801;
    cpu.state.r[6] = 0x1900;
    run();
    // The bus reports the access first, then the CPU reports the fault. Unlike the odd
    // external-RAM addresses above, an odd address in internal RAM is a fault. The element still
    // counts as done: the count drops by one and both addresses move by 2.
    EXPECT_EQ(report_ids(), (std::vector<std::string>{"misalign_read16", "bus_fault"}));
    EXPECT_EQ(cpu.state.r[4], 0xFFFFFFFEu);
    EXPECT_EQ(cpu.state.r[5], 0x1803u);
    EXPECT_EQ(cpu.state.r[6], 0x1902u);
    EXPECT_TRUE(cpu.stopped());
}

}  // namespace
}  // namespace vantle::test

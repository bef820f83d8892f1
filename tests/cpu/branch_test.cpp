/*
 * Checks when branches are taken, what a delay slot does, which return address a call pushes and
 * how ext widens a displacement. Most tests run a small program through check() and infer the path
 * from the values it leaves in registers. The displacement test steps the CPU by hand, since many
 * of its targets lie far outside the loaded program. Code addresses are written as offsets from
 * k_code, two bytes per instruction word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/cpu_fixture.h"

namespace vantle::test {
namespace {

constexpr uint32_t N = k_psr_n;
constexpr uint32_t Z = k_psr_z;
constexpr uint32_t V = k_psr_v;
constexpr uint32_t C = k_psr_c;

using Branch = CpuFixture;

// The signed conditions compare N with V, so N and V together count as "not less" and jrgt is
// taken. The unsigned ones look at C and Z and ignore N and V.
TEST_F(Branch, EveryConditionAtItsEdges) {
    struct Row {
        const char* mnemonic;
        uint32_t psr;
        bool taken;
    };
    const Row rows[] = {
        {"jrgt", 0, true},      {"jrgt", N | V, true},  {"jrgt", Z, false},
        {"jrgt", N, false},     {"jrgt", V, false},     {"jrge", 0, true},
        {"jrge", N | V, true},  {"jrge", Z, true},      {"jrge", N, false},
        {"jrge", V, false},     {"jrlt", N, true},      {"jrlt", V, true},
        {"jrlt", 0, false},     {"jrlt", N | V, false}, {"jrle", Z, true},
        {"jrle", N, true},      {"jrle", V, true},      {"jrle", 0, false},
        {"jrle", N | V, false}, {"jrugt", 0, true},     {"jrugt", C, false},
        {"jrugt", Z, false},    {"jrugt", N | V, true}, {"jruge", 0, true},
        {"jruge", Z, true},     {"jruge", C, false},    {"jrult", C, true},
        {"jrult", 0, false},    {"jrult", Z, false},    {"jrule", C, true},
        {"jrule", Z, true},     {"jrule", 0, false},    {"jrule", N | V, false},
        {"jreq", Z, true},      {"jreq", 0, false},     {"jreq", N | V | C, false},
        {"jrne", 0, true},      {"jrne", Z, false},     {"jrne", N | V | C, true},
    };
    for (const Row& row : rows) {
        // r1 ends as 2 on the taken path and 1 otherwise. The marker is written with ld.w, which
        // leaves the flags alone, so the row can also require that the branch kept psr.
        const std::string program = std::string(row.mnemonic) +
                                    " yes\n"
                                    "ld.w %r1, 1\n"
                                    "halt\n"
                                    "yes: ld.w %r1, 2\n"
                                    "halt\n";
        check({std::string(row.mnemonic) + " psr " + std::to_string(row.psr),
               {{"psr", row.psr}},
               program,
               {{"r1", row.taken ? 2u : 1u}, {"psr", row.psr}}});
    }
}

TEST_F(Branch, DelayedBranchesRunTheirSlotOnlyWhenTaken) {
    // The addends are distinct powers of two, so the sum shows which instructions ran: 9 is the
    // slot plus the target, 5 is the two words after a branch that was not taken.
    const std::string program =
        "jreq.d yes\n"
        "add %r1, 1\n"
        "add %r1, 4\n"
        "halt\n"
        "yes: add %r1, 8\n"
        "halt\n";
    const CpuCase cases[] = {
        {"taken: slot, then target", {{"r1", 0}, {"psr", Z}}, program, {{"r1", 9}}},
        {"not taken: the next word is ordinary", {{"r1", 0}, {"psr", 0}}, program, {{"r1", 5}}},
        {"not taken: no delay-slot check",
         {{"r3", 0x1800}},
         "jreq.d yes\nld.w %r2, [%r3]\nhalt\nyes: halt\n",
         {{"pc", k_code + 6}}},
        {"jp.d", {{"r1", 0}}, "jp.d yes\nadd %r1, 1\nadd %r1, 2\nyes: halt\n", {{"r1", 1}}},
        {"jrne.d taken", {{"r1", 0}}, "jrne.d yes\nadd %r1, 1\nadd %r1, 2\nyes: halt\n", {{"r1", 1}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// The pushed address is the word after the call, or the word after its slot for call.d; otherwise
// the slot would run a second time on return. The callee reads it from the top of the stack, and
// sp must be back at k_stack after ret.
TEST_F(Branch, CallsPushTheReturnAddressPastTheSlot) {
    // li takes three words here, so in the register forms the call sits at k_code + 6 and returns
    // to k_code + 8, or to k_code + 10 with a slot.
    const CpuCase cases[] = {
        {"call pushes the next word",
         {},
         "call sub\nadd %r1, 2\nhalt\nsub: ld.w %r3, [%sp+0]\nret\n",
         {{"r3", k_code + 2}, {"r1", 2}, {"sp", k_stack}}},
        {"call.d pushes past the slot",
         {},
         "call.d sub\nadd %r1, 1\nadd %r1, 2\nhalt\nsub: ld.w %r3, [%sp+0]\nret\n",
         {{"r3", k_code + 4}, {"r1", 3}, {"sp", k_stack}}},
        {"call %rb",
         {},
         "li %r5, sub\ncall %r5\nadd %r1, 2\nhalt\nsub: ld.w %r3, [%sp+0]\nret\n",
         {{"r3", k_code + 8}, {"r1", 2}, {"sp", k_stack}}},
        {"call.d %rb",
         {},
         "li %r5, sub\ncall.d %r5\nadd %r1, 1\nadd %r1, 2\nhalt\nsub: ld.w %r3, [%sp+0]\nret\n",
         {{"r3", k_code + 10}, {"r1", 3}, {"sp", k_stack}}},
        {"ret.d runs its slot before returning",
         {},
         "call sub\nhalt\nsub: ret.d\nadd %r1, 4\nadd %r1, 8\n",
         {{"r1", 4}, {"pc", k_code + 4}, {"sp", k_stack}}},
        {"jp %rb", {}, "li %r5, there\njp %r5\nadd %r1, 1\nthere: halt\n", {{"r1", 0}}},
    };
    for (const CpuCase& c : cases)
        check(c);
}

// The branch word's own address plus twice the widened displacement.
TEST_F(Branch, ExtWidensTheDisplacement) {
    struct Row {
        const char* name;
        const char* source;
        // Counts one step per word, ext prefixes included.
        int steps;
        uint32_t pc;
    };
    // One prefix puts e1 above the eight displacement bits, so ext 1 adds 256 words, or 512 bytes.
    // With two, e2 sits there and e1 >> 3 starts at bit 21: ext 8 contributes 1 << 21 words, which
    // is 0x400000 bytes.
    const Row rows[] = {
        {"no ext, backwards", "nop\nt: jp t-2", 2, k_code},
        {"one ext: e1:disp8", "ext 1\nt: jp t", 2, k_code + 2 + 512},
        {"one ext sign-extends from bit 20", "ext 0x1000\nt: jp t", 2, k_code + 2 - 0x200000},
        {"two ext: bits 12-3 of e1, e2, disp8", "ext 8\next 0\nt: jp t", 3, k_code + 4 + 0x400000},
        {"two ext drop bits 2-0 of e1", "ext 7\next 1\nt: jp t+2", 3, k_code + 4 + 514},
        {"two ext sign-extend from bit 30", "ext 0x1000\next 0\nt: jp t", 3, k_code + 4 + 0x80000000},
        {"conditional not taken consumes the prefix", "ext 1\nt: jreq t", 2, k_code + 4},
        {"call with ext", "ext 1\nt: call t", 2, k_code + 2 + 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one CPU, so the pc and any prefix left by the previous row have to be
        // cleared first.
        cpu.reset();
        load(row.source);
        for (int i = 0; i < row.steps; ++i)
            cpu.step();
        EXPECT_EQ(cpu.state.pc, row.pc);
        // The prefix must be used up even by a branch that is not taken, or it would widen the
        // next instruction.
        EXPECT_EQ(cpu.state.ext_count, 0);
    }
}

TEST_F(Branch, AnOddPcFetchesTheWordBelowAndAdvancesByTwo) {
    load("ld.w %r1, 1\nld.w %r2, 2\nhalt\n");
    // The low bit is ignored for the fetch but stays in pc: three instructions take it from k_code
    // + 1 to k_code + 7.
    cpu.state.pc = k_code + 1;
    run();
    EXPECT_EQ(cpu.state.r[1], 1u);
    EXPECT_EQ(cpu.state.r[2], 2u);
    EXPECT_EQ(cpu.state.pc, k_code + 7);
}

}  // namespace
}  // namespace vantle::test

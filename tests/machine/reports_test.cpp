// A guest that slips inside its loop: the first report at the site is written whole, the repeats are
// counted and summed up, and the output stays small however long the guest runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diag/text_format.h"
#include "machine/machine.h"
#include "support/guest_image.h"
#include "support/machine_access.h"

namespace vantle::test {
namespace {

// How many times `needle` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(Reports, ARepeatedWarningIsWrittenOnceAndSummedUp) {
    struct Row {
        const char* id;
        const char* slip;  // runs once per pass of the loop, after the pass is counted in %r5
        const char* first;
    };
    const Row rows[] = {
        {"ext_incompat", "ext 5\n srl %r1, 1",
         "\n--- WARNING [ext_incompat] at 0xC0010C: EXT prefix before 0xC0010C: 8811  srl\t%r1, 1 at "
         "0xC0010C: instruction does not support EXT ---\n---\n\n"},
        {"ext_triple", "ext 1\n ext 2\n ext 3\n add %r1, 1",
         "\n--- WARNING [ext_triple] at 0xC0010E: excess consecutive ext at 0xC0010E: hardware uses 1st and "
         "latest, discards middle ---\n---\n\n"},
        {"delay_slot_soft", "ld.w %r2, 3\n jp.d there\n div0u %r2\nthere: nop",
         "\n--- WARNING [delay_slot_soft] at 0xC0010E: delay slot at 0xC0010E: 0xC0010E: 8F20  div0u\t%r2 "
         "(not "
         "listed as delay-slot-safe in the manual) ---\n---\n\n"},
        {"delay_slot_sp_clobber", "call.d leaf\n sub %sp, 0",
         "\n--- WARNING [delay_slot_sp_clobber] at 0xC0010C: 0xC0010C: 8400  sub\t%sp, 0 in delay slot of "
         "call.d at 0xC0010C: SP already adjusted by branch — stack will be corrupted ---\n---\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::string body = std::string("loop:   add %r5, 1\n ") + row.slip + "\n jp loop\nleaf: ret\n";
        const AsmProgram program = guest_program(body);
        std::unique_ptr<Machine> m = load_machine(build_pfi(program, {}));
        ASSERT_TRUE(m);
        ::testing::internal::CaptureStderr();
        for (int frame = 0; frame < 60; ++frame)
            m->run_frame({});
        // Stops where a pass begins, so that every pass counted in %r5 has slipped once.
        const uint32_t loop = program.labels.find("loop")->second;
        InstructionObserver stop_at_loop([loop](const MachineEvent& event) { return event.pc != loop; });
        MachineDebug(*m).set_observer(&stop_at_loop, false);
        m->run_until(k_no_event);
        MachineDebug(*m).set_observer(nullptr);
        const std::string during = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(during, row.first);

        const uint64_t passes = inside(*m).cpu.state.r[5];
        ASSERT_GT(passes, 100000u);
        ::testing::internal::CaptureStderr();
        m.reset();
        const std::string summary = ::testing::internal::GetCapturedStderr();
        const std::string first(row.first);
        const std::string site = first.substr(first.find(" at 0x") + 4, 8);
        const uint64_t slips = passes - 1;
        EXPECT_EQ(summary, "\n--- SUMMARY: " + std::to_string(slips) + " repeated reports not shown ---\n  " +
                               row.id + " at " + site + ": " + std::to_string(slips) + " more\n---\n\n");
    }
}

// One instruction starts a sound block of 4096 values from an odd address: one fault, not one per value.
TEST(Reports, AFaultingTransferStopsAtItsFirstFault) {
    std::unique_ptr<Machine> m = load_machine(guest_image(R"(
        li      %r4, 0x048230           ; DMA channel 1: 4095 values from 0x100001
        li      %r1, 4095
        ld.h    [%r4], %r1
        li      %r6, 0x048234
        ld.w    %r1, 1
        ld.h    [%r6], %r1
        li      %r6, 0x048236
        ld.w    %r1, 0x10
        ld.h    [%r6], %r1
        li      %r6, 0x04823C
        ld.w    %r1, 1
        ld.h    [%r6], %r1
idle:   halt
        jp      idle
)"));
    ASSERT_TRUE(m);
    ::testing::internal::CaptureStderr();
    m->run_frame({});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(printed, "[misalign_read16]"), 1u);
    EXPECT_EQ(occurrences(printed, "[bus_fault]"), 1u);
    EXPECT_TRUE(inside(*m).cpu.stopped());
}

// New sites at every instruction: the output per frame stays bounded, and every report is counted.
TEST(Reports, NewSitesEveryInstructionStillWriteABoundedAmount) {
    std::string sled = "loop:\n";
    for (int i = 0; i < 2000; ++i)
        sled += " ext 5\n srl %r1, 1\n";
    sled += " li %r9, loop\n jp %r9\n";
    std::unique_ptr<Machine> m = load_machine(guest_image(sled));
    ASSERT_TRUE(m);
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 10; ++frame)
        m->run_frame({});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The first frame meets every site and writes the first of them; each later frame writes as many of
    // those held back.
    EXPECT_EQ(occurrences(printed, "[ext_incompat]"), 10 * ReportLog::k_shown_per_frame);
    EXPECT_EQ(inside(*m).reports.sites().size(), 2000u);
    ::testing::internal::CaptureStderr();
    m.reset();
    const std::string summary = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(summary, " more\n"), ReportLog::k_summary_lines + 1);  // the listed and the rest
    EXPECT_LT(summary.size(), 2000u);
}

// More new warning sites in a frame than its allowance, then an undefined word: the fault's block, with
// the register dump that says why the CPU stopped, is written whatever the allowance; the warnings held
// back are summed up at the reset.
TEST(Reports, AFaultIsWrittenPastTheFramesAllowance) {
    std::string body;
    for (int i = 0; i < 24; ++i)
        body += " ext 5\n srl %r1, 1\n";
    body += "fault: .half 0xE000\n";
    const AsmProgram program = guest_program(body);
    std::unique_ptr<Machine> m = load_machine(build_pfi(program, {}));
    ASSERT_TRUE(m);
    ::testing::internal::CaptureStderr();
    m->run_frame({});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(MachineDebug(*m).stopped());
    EXPECT_EQ(occurrences(printed, "--- WARNING [ext_incompat]"), ReportLog::k_shown_per_frame);
    const uint32_t fault = program.labels.find("fault")->second;
    const std::size_t block = printed.find(format("\n--- FAULT [undef] at 0x{:06X}: ", fault));
    ASSERT_NE(block, std::string::npos) << printed;
    EXPECT_NE(printed.find(format("   PC={:08X}", fault), block), std::string::npos) << printed;
    EXPECT_EQ(printed.find("SUMMARY"), std::string::npos);

    ::testing::internal::CaptureStderr();
    m->reset();
    const std::string summary = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(summary.rfind("\n--- SUMMARY: 8 repeated reports not shown ---\n", 0), 0u) << summary;
    EXPECT_EQ(occurrences(summary, "  ext_incompat at 0x"), 8u);
}

// A site held back in one frame is written whole at its next report, in the next frame.
TEST(Reports, AHeldBackSiteIsWrittenInTheNextFrame) {
    std::string body = "loop:\n";
    for (int i = 0; i < 24; ++i)
        body += " ext 5\n srl %r1, 1\n";
    body += " jp loop\n";
    std::unique_ptr<Machine> m = load_machine(guest_image(body));
    ASSERT_TRUE(m);
    std::vector<std::string> frames;
    for (int frame = 0; frame < 3; ++frame) {
        ::testing::internal::CaptureStderr();
        m->run_frame({});
        frames.push_back(::testing::internal::GetCapturedStderr());
    }
    EXPECT_EQ(occurrences(frames[0], "--- WARNING [ext_incompat]"), ReportLog::k_shown_per_frame);
    EXPECT_EQ(occurrences(frames[1], "--- WARNING [ext_incompat]"), 8u);
    EXPECT_EQ(frames[2], "");
    for (const ReportLog::Site& site : MachineDebug(*m).report_sites())
        EXPECT_TRUE(site.written) << site.address;
    // Each block was written once: the 24 sites' blocks in the two frames are all different.
    for (const ReportLog::Site& site : MachineDebug(*m).report_sites())
        EXPECT_EQ(occurrences(frames[0] + frames[1],
                              format("--- WARNING [ext_incompat] at 0x{:06X}:", site.address)),
                  1u);
    ::testing::internal::CaptureStderr();
    m.reset();
    ::testing::internal::GetCapturedStderr();
}

// A tool that asks for every report gets every one.
TEST(Reports, EveryReportWhenAsked) {
    std::unique_ptr<Machine> m = load_machine(guest_image("loop: ext 5\n srl %r1, 1\n jp loop\n"));
    ASSERT_TRUE(m);
    inside(*m).reports.set_show_every(true);
    ::testing::internal::CaptureStderr();
    m->run_frame({});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(inside(*m).reports.sites().size(), 1u);
    EXPECT_EQ(occurrences(printed, "[ext_incompat]"), inside(*m).reports.sites()[0].count);
    EXPECT_GT(inside(*m).reports.sites()[0].count, 1000u);
}

}  // namespace
}  // namespace vantle::test

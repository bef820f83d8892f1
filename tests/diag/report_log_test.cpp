#include "diag/report_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vantle {
namespace {

constexpr const char* k_id = "ext_incompat";
constexpr const char* k_fault_id = "undef";

TEST(ReportLog, CountsSitesPastItsTableTogether) {
    ::testing::internal::CaptureStderr();
    {
        ReportLog log;
        for (uint32_t address = 0; address < ReportLog::k_max_sites + 10; ++address)
            log.admit(DiagKind::Warning, k_id, address);
        EXPECT_EQ(log.sites().size(), ReportLog::k_max_sites);
        EXPECT_EQ(log.elsewhere(), 10u);
        EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 0));
        EXPECT_EQ(log.sites()[0].count, 2u);
    }
    const std::string summary = ::testing::internal::GetCapturedStderr();
    // Everything but the first frame's allowance went unshown: listed sites, then the rest in one line.
    const uint64_t unshown = ReportLog::k_max_sites + 10 + 1 - ReportLog::k_shown_per_frame;
    EXPECT_EQ(summary.find("\n--- SUMMARY: " + std::to_string(unshown) + " repeated reports not shown ---\n"),
              0u);
    EXPECT_NE(summary.find("  elsewhere: "), std::string::npos);
}

TEST(ReportLog, SumsUpEveryTenSecondsWhileRepeatsGoUnshown) {
    ReportLog log;
    EXPECT_TRUE(log.admit(DiagKind::Warning, k_id, 0x100));
    EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 0x100));
    ::testing::internal::CaptureStderr();
    for (uint32_t frame = 1; frame < ReportLog::k_summary_frames; ++frame)
        log.end_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    log.end_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n--- SUMMARY: 1 repeated reports not shown ---\n  ext_incompat at 0x000100: 1 more\n---\n\n");
    // Nothing new went unshown: the next ten seconds stay quiet, and so does the end.
    ::testing::internal::CaptureStderr();
    for (uint32_t frame = 0; frame < ReportLog::k_summary_frames; ++frame)
        log.end_frame();
    log.summarize();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A fault's first report at its site is written whatever the frame's allowance, uses none of it, and is
// tracked past the warning sites' table; its repeats are counted like any other.
TEST(ReportLog, AFaultsFirstReportIsAlwaysWritten) {
    ::testing::internal::CaptureStderr();
    {
        ReportLog log;
        for (uint32_t address = 0; address < ReportLog::k_max_sites + 10; ++address)
            log.admit(DiagKind::Warning, k_id, address);
        EXPECT_TRUE(log.admit(DiagKind::Fault, k_fault_id, 0x500));
        EXPECT_FALSE(log.admit(DiagKind::Fault, k_fault_id, 0x500));
        EXPECT_TRUE(log.admit(DiagKind::Fault, k_fault_id, 0x502));
        EXPECT_EQ(log.sites().size(), ReportLog::k_max_sites + 2);
        EXPECT_EQ(log.sites().back().count, 1u);
        EXPECT_TRUE(log.sites().back().written);
        // The faults took none of the next frame's allowance either.
        log.end_frame();
        for (uint32_t address = 0; address < ReportLog::k_shown_per_frame; ++address)
            EXPECT_TRUE(log.admit(DiagKind::Warning, k_id, ReportLog::k_shown_per_frame + address));
        EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 2 * ReportLog::k_shown_per_frame));
    }
    ::testing::internal::GetCapturedStderr();
}

// A warning site held back by the allowance is counted, then written whole at its next report in a frame
// with room; once written, its repeats are only counted.
TEST(ReportLog, AHeldBackSiteIsWrittenInTheNextFrameWithRoom) {
    ReportLog log;
    for (uint32_t address = 0; address < ReportLog::k_shown_per_frame; ++address)
        EXPECT_TRUE(log.admit(DiagKind::Warning, k_id, address));
    EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 0x100));
    EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 0x100));
    EXPECT_FALSE(log.sites().back().written);
    EXPECT_EQ(log.sites().back().unshown, 2u);
    log.end_frame();
    EXPECT_TRUE(log.admit(DiagKind::Warning, k_id, 0x100));
    EXPECT_FALSE(log.admit(DiagKind::Warning, k_id, 0x100));
    EXPECT_TRUE(log.sites().back().written);
    EXPECT_EQ(log.sites().back().count, 4u);
    EXPECT_EQ(log.sites().back().unshown, 3u);
    ::testing::internal::CaptureStderr();
    log.summarize();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n--- SUMMARY: 3 repeated reports not shown ---\n  ext_incompat at 0x000100: 3 more\n---\n\n");
}

// A tool names the fault that stopped the CPU: the last fault, whatever warnings came after it.
TEST(ReportLog, KeepsTheLastFaultUntilItForgets) {
    ReportLog log;
    EXPECT_EQ(log.last_fault(), nullptr);
    ::testing::internal::CaptureStderr();
    log.admit(DiagKind::Fault, k_fault_id, 0x100);
    log.admit(DiagKind::Fault, k_fault_id, 0x200);
    log.admit(DiagKind::Warning, k_id, 0x300);
    ASSERT_NE(log.last_fault(), nullptr);
    EXPECT_EQ(log.last_fault()->address, 0x200u);
    log.admit(DiagKind::Fault, k_fault_id, 0x100);
    EXPECT_EQ(log.last_fault()->address, 0x100u);
    log.forget();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.last_fault(), nullptr);
}

}  // namespace
}  // namespace vantle

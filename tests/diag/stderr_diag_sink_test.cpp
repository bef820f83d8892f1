/*
 * Checks the exact text a StderrDiagSink prints for a DiagReport. A table pairs each report with
 * its complete expected output, and the loop passes the report through printed(), which captures
 * stderr around a single report() call. Comparing whole strings pins blank lines, spacing and the
 * closing dashes along with the words.
 */
#include "diag/stderr_diag_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vantle {
namespace {

// Builds a new sink per call, so no row depends on what an earlier row printed.
std::string printed(const DiagReport& report) {
    StderrDiagSink sink;
    testing::internal::CaptureStderr();
    sink.report(report);
    return testing::internal::GetCapturedStderr();
}

TEST(StderrDiagSink, WritesHeadDetailAndClosingLine) {
    struct Row {
        DiagReport report;
        std::string want;
    };
    const std::string dump =
        "Registers:\n"
        "  R 0=00000000  R 1=00000001  R 2=00000002  R 3=00000003\n"
        "   PC=00C01234   SP=0000FF00  PSR=00000010\n";
    // Addresses are padded to six hex digits but not cut: 0x12 prints as 0x000012, while 0x1000001
    // keeps its seven digits. The kinds cast from 2 and -1 must print as WARNING. Percent signs in
    // the message and the detail must come out unchanged, so neither may serve as a printf format.
    const Row rows[] = {
        {{DiagKind::Warning, "ext_triple", 0xC00100, "excess consecutive ext at 0xC00100", ""},
         "\n--- WARNING [ext_triple] at 0xC00100: excess consecutive ext at 0xC00100 ---\n---\n\n"},
        {{DiagKind::Fault, "bus_fault", 0xC01234, "bus fault during instruction at 0xC01234", dump},
         "\n--- FAULT [bus_fault] at 0xC01234: bus fault during instruction at 0xC01234 ---\n" + dump +
             "---\n\n"},
        {{DiagKind::Fault, "misalign_read16", 0x12, "m", ""},
         "\n--- FAULT [misalign_read16] at 0x000012: m ---\n---\n\n"},
        {{DiagKind::Fault, "misalign_write32", 0x1000001, "m", ""},
         "\n--- FAULT [misalign_write32] at 0x1000001: m ---\n---\n\n"},
        {{DiagKind::Warning, "x", 0xFFFFFFFF, "m", ""}, "\n--- WARNING [x] at 0xFFFFFFFF: m ---\n---\n\n"},
        {{static_cast<DiagKind>(2), "x", 0, "m", ""}, "\n--- WARNING [x] at 0x000000: m ---\n---\n\n"},
        {{static_cast<DiagKind>(-1), "x", 0, "m", ""}, "\n--- WARNING [x] at 0x000000: m ---\n---\n\n"},
        {{DiagKind::Fault, "jp_d_rb", 0xC00002, "jp.d %r3 at 0xC00002: forbidden (use jp %r3) 100%s%n",
          "%d%%\n"},
         "\n--- FAULT [jp_d_rb] at 0xC00002: jp.d %r3 at 0xC00002: forbidden (use jp %r3) 100%s%n "
         "---\n%d%%\n---\n\n"},
        {{DiagKind::Warning, "delay_slot_sp_clobber", 0xC00004, "em — dash", ""},
         "\n--- WARNING [delay_slot_sp_clobber] at 0xC00004: em — dash ---\n---\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report.id);
        EXPECT_EQ(printed(row.report), row.want);
    }
}

}  // namespace
}  // namespace vantle

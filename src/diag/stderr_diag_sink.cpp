/*
 * Prints one report with fprintf; the detail goes through %s, so percent signs in it stay literal,
 * and it must bring its own newlines.
 */
#include "diag/stderr_diag_sink.h"

namespace vantle {

void write_report(std::FILE* out, const DiagReport& report) {
    const char* head = report.kind == DiagKind::Fault ? "FAULT" : "WARNING";
    std::fprintf(out, "\n--- %s [%s] at 0x%06X: %s ---\n", head, report.id,
                 static_cast<unsigned>(report.address), report.message.c_str());
    if (!report.detail.empty()) std::fprintf(out, "%s", report.detail.c_str());
    std::fprintf(out, "---\n\n");
}

}  // namespace vantle

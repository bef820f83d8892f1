#include "diag/stderr_diag_sink.h"

#include <cstdio>

namespace vantle {

void StderrDiagSink::report(const DiagReport& report) {
    const char* head = report.kind == DiagKind::Fault ? "FAULT" : "WARNING";
    std::fprintf(stderr, "\n--- %s [%s] at 0x%06X: %s ---\n", head, report.id,
                 static_cast<unsigned>(report.address), report.message.c_str());
    if (!report.detail.empty()) std::fprintf(stderr, "%s", report.detail.c_str());
    std::fprintf(stderr, "---\n\n");
}

}  // namespace vantle

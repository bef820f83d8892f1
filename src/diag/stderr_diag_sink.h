#pragma once

#include <cstdio>

#include "diag/diag_sink.h"

namespace vantle {

// Writes `report` to `out` as one text block: the head line, the detail lines, the closing line.
void write_report(std::FILE* out, const DiagReport& report);

// Writes each report as a text block on standard error.
class StderrDiagSink final : public DiagSink {
  public:
    void report(const DiagReport& report) override { write_report(stderr, report); }
};

}  // namespace vantle

#pragma once

#include "diag/diag_sink.h"

namespace vantle {

// Writes each report as a text block on standard error.
class StderrDiagSink final : public DiagSink {
  public:
    void report(const DiagReport& report) override;
};

}  // namespace vantle

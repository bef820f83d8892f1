#pragma once

#include <vector>

#include "diag/diag_sink.h"

namespace vantle::test {

// Keeps every report it receives, for tests that check what the guest triggered.
class RecordingSink final : public DiagSink {
  public:
    void report(const DiagReport& report) override { reports.push_back(report); }
    std::vector<DiagReport> reports;
};

}  // namespace vantle::test

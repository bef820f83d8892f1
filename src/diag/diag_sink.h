#pragma once

#include "diag/diag_report.h"

namespace vantle {

// Receives every hardware-rule report; the bus and the CPU each point at one.
class DiagSink {
  public:
    virtual ~DiagSink() = default;
    virtual void report(const DiagReport& report) = 0;
};

}  // namespace vantle

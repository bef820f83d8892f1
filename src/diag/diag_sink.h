#pragma once

#include <cstdint>

#include "diag/diag_report.h"

namespace vantle {

// Receives every hardware-rule report; the bus and the CPU each point at one.
class DiagSink {
  public:
    virtual ~DiagSink() = default;
    // Counts one occurrence of report `id`, of `kind`, at `address`, before its text is built; false when
    // the sink will not show it, so the raiser skips building the text. A sink that keeps everything
    // admits all.
    virtual bool admit(DiagKind /*kind*/, const char* /*id*/, uint32_t /*address*/) { return true; }
    virtual void report(const DiagReport& report) = 0;
};

}  // namespace vantle

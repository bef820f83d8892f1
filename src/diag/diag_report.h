#pragma once

#include <cstdint>
#include <string>

namespace vantle {

enum class DiagKind : int32_t { Warning = 0, Fault = 1 };

// One report about the guest's use of the hardware.
struct DiagReport {
    DiagKind kind = DiagKind::Warning;
    const char* id = "";   // catalogue identifier, static storage
    uint32_t address = 0;  // instruction address (CPU) or masked access address (bus)
    std::string message;
    std::string detail;  // extra lines; a CPU fault puts its register dump here
};

}  // namespace vantle

#pragma once

#include <cstdint>

#include "bus/bus.h"

namespace vantle::test {

// One bus access, named so that tables of cases can list the access kind as data.
enum class Access { Read8, Read16, Read32, Write8, Write16, Write32, Fetch16 };

// Performs the access and returns what a read gave (0 for writes).
inline uint32_t perform(Bus& bus, Access access, uint32_t address, uint32_t value = 0) {
    switch (access) {
        case Access::Read8: return bus.read8(address);
        case Access::Read16: return bus.read16(address);
        case Access::Read32: return bus.read32(address);
        case Access::Write8: bus.write8(address, static_cast<uint8_t>(value)); return 0;
        case Access::Write16: bus.write16(address, static_cast<uint16_t>(value)); return 0;
        case Access::Write32: bus.write32(address, value); return 0;
        case Access::Fetch16: return bus.fetch16(address);
    }
    return 0;
}

}  // namespace vantle::test

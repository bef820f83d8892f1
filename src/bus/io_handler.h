#pragma once

#include <cstdint>
#include <functional>

namespace vantle {

// The handlers of one 16-bit I/O register; any member may be empty.
struct IoHandler {
    std::function<uint16_t(uint32_t address)> read;
    std::function<void(uint32_t address, uint16_t value)> write16;
    std::function<void(uint32_t address, uint8_t value)> write8;
};

}  // namespace vantle

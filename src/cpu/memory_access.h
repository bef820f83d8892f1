#pragma once

#include <cstdint>

#include "bus/bus.h"
#include "cpu/instructions.h"

namespace vantle::isa {

// The five access forms of the load and store instructions.
enum class Width { Byte, UByte, Half, UHalf, Word };

constexpr uint32_t access_size(Width width) {
    switch (width) {
        case Width::Byte:
        case Width::UByte: return 1;
        case Width::Half:
        case Width::UHalf: return 2;
        case Width::Word: return 4;
    }
    return 4;
}

// The value's low `access_size(W)` bytes, widened to 32 bits as that form widens them: the register
// forms (`ld.b %rd, %rs`) widen a register exactly as the memory forms widen what they read.
template <Width W>
uint32_t extend(uint32_t value) {
    if constexpr (W == Width::Byte) return sign_extend(value, 8);
    if constexpr (W == Width::UByte) return value & 0xFFu;
    if constexpr (W == Width::Half) return sign_extend(value, 16);
    if constexpr (W == Width::UHalf) return value & 0xFFFFu;
    if constexpr (W == Width::Word) return value;
}

template <Width W>
uint32_t load(Bus& bus, uint32_t address) {
    if constexpr (access_size(W) == 1) return extend<W>(bus.read8(address));
    if constexpr (access_size(W) == 2) return extend<W>(bus.read16(address));
    if constexpr (access_size(W) == 4) return bus.read32(address);
}

template <Width W>
void store(Bus& bus, uint32_t address, uint32_t value) {
    static_assert(W == Width::Byte || W == Width::Half || W == Width::Word);
    if constexpr (W == Width::Byte) bus.write8(address, static_cast<uint8_t>(value));
    if constexpr (W == Width::Half) bus.write16(address, static_cast<uint16_t>(value));
    if constexpr (W == Width::Word) bus.write32(address, value);
}

}  // namespace vantle::isa

/*
 * Holds the flash array with the plain reads and restore that a device with command states
 * overrides.
 */
#include "flash/flash_device.h"

#include <algorithm>
#include <bit>

namespace vantle {

namespace {

// Rounds up to a power of two: 0x60000 gives 0x80000, hence a mask of 0x7FFFF; zero counts as 1.
uint64_t span_of(uint32_t capacity) {
    return std::bit_ceil(std::max<uint64_t>(capacity, 1));
}

}  // namespace

FlashDevice::FlashDevice(uint32_t capacity)
    : array_(std::max<uint64_t>(span_of(capacity), 4), 0xFF),
      size_(capacity),
      mask_(static_cast<uint32_t>(span_of(capacity) - 1)) {}

uint16_t FlashDevice::read16(uint32_t offset) {
    return array_halfword(reduce(offset) & ~1u);
}

uint8_t FlashDevice::read8(uint32_t offset) {
    const uint32_t a = reduce(offset);
    // Calls the virtual read16, so an override's query answers reach byte reads too.
    const uint16_t v = read16(a & ~1u);
    return static_cast<uint8_t>((a & 1) != 0 ? v >> 8 : v);
}

bool FlashDevice::restore(const Saved& saved) {
    if (saved.array.size() != array_.size() || saved.command > 1) return false;
    // Copied in place: the bus keeps the array's address.
    std::copy(saved.array.begin(), saved.array.end(), array_.begin());
    array_mode_ = saved.command == 0;
    return true;
}

}  // namespace vantle

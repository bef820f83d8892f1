#pragma once

#include "flash/flash_device.h"

namespace vantle {

// A plain erased array: reads give its contents, the CPU's writes are ignored, and it tracks nothing.
class FlatFlashRom final : public FlashDevice {
  public:
    explicit FlatFlashRom(uint32_t capacity) : FlashDevice(capacity) {}

    void write16(uint32_t offset, uint16_t value) override;
    void load_image(uint32_t offset, const uint8_t* src, uint32_t len) override;  // out of range: nothing
};

}  // namespace vantle

/*
 * Ignores halfword writes and copies an image only when it fits whole within size(), otherwise
 * leaving the array untouched.
 */
#include "flash/flat_flash_rom.h"

#include <algorithm>

namespace vantle {

void FlatFlashRom::write16(uint32_t offset, uint16_t value) {
    (void)offset;
    (void)value;
}

void FlatFlashRom::load_image(uint32_t offset, const uint8_t* src, uint32_t len) {
    if (len == 0 || !fits(offset, len)) return;
    std::copy_n(src, len, array_.begin() + offset);
}

}  // namespace vantle

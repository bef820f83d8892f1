#pragma once

#include <cstdint>

namespace vantle {

// The chip's address map. The bus decodes bits 0-27 of an address; everything else in the machine that
// needs a window's bounds takes them from here.
inline constexpr uint32_t k_address_mask = 0x0FFFFFFF;

// 8 KiB of internal RAM at 0; 0x2000-0x2FFF mirror its first 4 KiB.
inline constexpr uint32_t k_iram_size = 0x2000;
inline constexpr uint32_t k_iram_mirror_end = 0x3000;

// The external RAM window: a RAM larger than the window could never be addressed.
inline constexpr uint32_t k_ext_ram_base = 0x100000;
inline constexpr uint32_t k_ext_ram_window = 0x100000;

// The I/O window 0x030000-0x07FFFF.
inline constexpr uint32_t k_io_base = 0x030000;
inline constexpr uint32_t k_io_window = 0x050000;

// The CPU address of flash offset 0.
inline constexpr uint32_t FLASH_BASE = 0xC00000;

}  // namespace vantle

#pragma once

#include <cstdint>
#include <string>

#include "base/address_map.h"
#include "flash/flash_device.h"

namespace vantle {

// The system information record at file offset 8; the unnamed words are carried but not interpreted.
struct SYSTEMINFO {
    uint16_t size = 0;  // must be 32
    uint16_t hard_ver = 0;
    uint16_t bios_ver = 0;
    uint16_t reserved_14 = 0;
    uint32_t sys_clock = 0;  // Hz
    uint32_t reserved_20 = 0;
    uint32_t sram_start = 0;
    uint32_t sram_end = 0;  // exclusive
    uint32_t reserved_32 = 0;
    uint32_t pffs_end = 0;  // exclusive CPU address of the end of the flash
};

// The 40-byte header at the start of a PFI image, all of it, as parsed.
struct PFIHEADER {
    uint32_t signature = 0;  // "\0IFP" once the low byte is ignored
    uint32_t offset_to_flash = 0;
    SYSTEMINFO sysinfo;
};

inline constexpr uint32_t k_pfi_header_size = 40;
inline constexpr uint16_t k_systeminfo_size = 32;

// Validates and parses the first 40 bytes; throws std::runtime_error naming what is wrong.
PFIHEADER pfi_blob(const uint8_t* data, uint32_t size);

// Parses the header again and copies the flash contents into `flash` at offset 0; returns the number of
// bytes copied. Throws std::runtime_error, or the device's own error; a failure leaves `flash` untouched.
uint32_t pfi_load_blob(const uint8_t* data, uint32_t size, FlashDevice& flash);

// The test applied to a save image before it replaces the flash: signature and SYSTEMINFO.size only.
bool pfi_save_header_ok(const uint8_t* data, uint32_t size);
// The same test's verdict in words, in pfi_blob's: what is wrong, or empty when the header passes.
std::string pfi_save_header_problem(const uint8_t* data, uint32_t size);

// Sizes a machine takes from its image, with their fallbacks when the header's range is empty.
uint32_t pfi_ext_ram_size(const PFIHEADER& header);
uint32_t pfi_flash_size(const PFIHEADER& header);

}  // namespace vantle

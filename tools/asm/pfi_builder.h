#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "asm/assembler.h"

namespace vantle {

// Header fields of a PFI image built around an assembled program.
struct PfiLayout {
    uint32_t flash_size = 0x80000;
    uint16_t hard_ver = 0;
    uint16_t bios_ver = 0;
    uint32_t sys_clock = 24000000;
    uint32_t sram_start = 0x100000;
    uint32_t sram_end = 0x140000;
    // The reset vector; when empty, the label `entry`, else the label `start`, else the program's origin.
    std::optional<uint32_t> entry;
};

// A whole PFI image: the 40-byte header (flash contents at offset 40, pffs_end = 0xC00000 + flash_size)
// and a flash of 0xFF holding the program at its own addresses and the reset vector at flash offset 0.
// Throws std::runtime_error when the program does not fit between the vector and the end of the flash.
std::vector<uint8_t> build_pfi(const AsmProgram& program, const PfiLayout& layout);

}  // namespace vantle

/*
 * Lays an assembled program out as one flat image, header first and flash contents after it.
 * build_pfi rejects bad sizes, addresses and entries before it allocates anything, because the
 * final copy relies on those checks to stay inside the buffer. entry_of then picks the address
 * that goes into the first flash word, and the program bytes land at their own distance from
 * FLASH_BASE.
 */
#include "asm/pfi_builder.h"

#include <algorithm>
#include <stdexcept>

#include "base/little_endian.h"
#include "diag/text_format.h"
#include "flash/pfi.h"

namespace vantle {

namespace {

// "IFP" in file bytes 1-3; byte 0 is not checked by readers.
constexpr uint32_t k_signature = 0x50464900;
// The flash window may reach up to the end of the 28-bit address space.
constexpr uint32_t k_max_flash_size = 0x10000000 - FLASH_BASE;

// The optional itself is tested, not its value, so an explicit entry of 0 still beats the labels.
uint32_t entry_of(const AsmProgram& program, const PfiLayout& layout) {
    if (layout.entry) return *layout.entry;
    for (const char* name : {"entry", "start"}) {
        if (const auto found = program.labels.find(name); found != program.labels.end()) return found->second;
    }
    return program.origin;
}

}  // namespace

std::vector<uint8_t> build_pfi(const AsmProgram& program, const PfiLayout& layout) {
    if (layout.flash_size < 4 || layout.flash_size > k_max_flash_size) {
        throw std::runtime_error(format("build_pfi: flash size 0x{:X} out of range 4..0x{:X}",
                                        layout.flash_size, k_max_flash_size));
    }
    // Summed in 64 bits so that an origin near the top of the 32-bit range cannot wrap round and
    // pass the check below. With the default size, flash_end is 0xC00000 + 0x80000 = 0xC80000.
    const uint64_t flash_end = uint64_t{FLASH_BASE} + layout.flash_size;
    const uint64_t program_end = uint64_t{program.origin} + program.bytes.size();
    if (!program.bytes.empty() && (program.origin < FLASH_BASE || program_end > flash_end)) {
        throw std::runtime_error(
            format("build_pfi: program 0x{:06X}..0x{:06X} lies outside the flash 0x{:06X}..0x{:06X}",
                   program.origin, program_end, FLASH_BASE, flash_end));
    }
    // The first four flash bytes belong to the vector, so 0xC00004 is the lowest origin accepted.
    if (!program.bytes.empty() && program.origin < FLASH_BASE + 4) {
        throw std::runtime_error(
            format("build_pfi: program at 0x{:06X} overlaps the reset vector at 0x{:06X}", program.origin,
                   FLASH_BASE));
    }
    const uint32_t entry = entry_of(program, layout);
    if (entry % 2 != 0) throw std::runtime_error(format("build_pfi: entry 0x{:06X} is odd", entry));

    std::vector<uint8_t> image(k_pfi_header_size + layout.flash_size, 0xFF);
    // Header bytes that no store below touches (14-15, 20-23 and 32-35) therefore read as 0
    // instead of 0xFF.
    std::fill_n(image.begin(), k_pfi_header_size, uint8_t{0});
    store32(image.data(), k_signature);
    store32(image.data() + 4, k_pfi_header_size);
    store16(image.data() + 8, k_systeminfo_size);
    store16(image.data() + 10, layout.hard_ver);
    store16(image.data() + 12, layout.bios_ver);
    store32(image.data() + 16, layout.sys_clock);
    store32(image.data() + 24, layout.sram_start);
    store32(image.data() + 28, layout.sram_end);
    // The cast loses nothing, since the size check caps flash_end at 0x10000000.
    store32(image.data() + 36, static_cast<uint32_t>(flash_end));
    const std::size_t flash_at = k_pfi_header_size;
    store32(image.data() + flash_at, entry);
    // A program at 0xC00100 starts at image offset 40 + 0x100 = 296.
    std::copy(program.bytes.begin(), program.bytes.end(),
              image.begin() + flash_at + (program.origin - FLASH_BASE));
    return image;
}

}  // namespace vantle

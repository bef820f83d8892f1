/*
 * Reads the header of a PFI image, copies its flash contents into a device and derives memory
 * sizes from it. pfi_blob parses and validates, throwing on the first problem; pfi_load_blob
 * builds on it and checks the ranges before it touches the device. The save-header functions test
 * less and report in words instead of throwing. Nothing here keeps state between calls.
 */
#include "flash/pfi.h"

#include <algorithm>
#include <stdexcept>

#include "base/little_endian.h"
#include "diag/text_format.h"

namespace vantle {

namespace {

// The low byte is masked off, so any value from 0x50464900 to 0x504649FF passes.
constexpr uint32_t k_signature_mask = 0xFFFFFF00;
constexpr uint32_t k_signature = 0x50464900;
constexpr uint32_t k_default_ext_ram_size = 0x40000;
constexpr uint32_t k_default_flash_size = 0x80000;

bool signature_ok(uint32_t signature) {
    return (signature & k_signature_mask) == k_signature;
}

}  // namespace

PFIHEADER pfi_blob(const uint8_t* data, uint32_t size) {
    // Must precede the loads below, which read up to byte 39 of the blob.
    if (size < k_pfi_header_size) {
        throw std::runtime_error(
            format("pfi_blob: blob too short to read header ({} < {})", size, k_pfi_header_size));
    }
    PFIHEADER header;
    header.signature = load32(data);
    header.offset_to_flash = load32(data + 4);
    SYSTEMINFO& info = header.sysinfo;
    info.size = load16(data + 8);
    info.hard_ver = load16(data + 10);
    info.bios_ver = load16(data + 12);
    info.reserved_14 = load16(data + 14);
    info.sys_clock = load32(data + 16);
    info.reserved_20 = load32(data + 20);
    info.sram_start = load32(data + 24);
    info.sram_end = load32(data + 28);
    info.reserved_32 = load32(data + 32);
    info.pffs_end = load32(data + 36);

    if (!signature_ok(header.signature)) {
        throw std::runtime_error(format("pfi_blob: invalid PFI signature (got 0x{:08X})", header.signature));
    }
    if (header.offset_to_flash < k_pfi_header_size) {
        throw std::runtime_error(format("pfi_blob: offset_to_flash ({}) < sizeof(PFIHEADER) ({})",
                                        header.offset_to_flash, k_pfi_header_size));
    }
    if (info.size != k_systeminfo_size) {
        throw std::runtime_error(
            format("pfi_blob: SYSTEMINFO.size mismatch (expected {}, got {})", k_systeminfo_size, info.size));
    }
    return header;
}

uint32_t pfi_load_blob(const uint8_t* data, uint32_t size, FlashDevice& flash) {
    const PFIHEADER header = pfi_blob(data, size);
    const uint32_t pffs_end = header.sysinfo.pffs_end;
    // Together with the next check, this keeps both subtractions for n from wrapping below zero.
    if (pffs_end <= FLASH_BASE) {
        throw std::runtime_error(format("pfi_load_blob: SYSTEMINFO.pffs_end (0x{:X}) <= FLASH_BASE (0x{:X})",
                                        pffs_end, FLASH_BASE));
    }
    if (size < header.offset_to_flash) {
        throw std::runtime_error(
            format("pfi_load_blob: flash offset ({}) past blob end ({})", header.offset_to_flash, size));
    }
    // The shorter of what the blob holds and what the header's range spans: a 1040-byte blob with
    // its flash at offset 40 yields at most 1000 bytes. A blob that ends exactly at that offset
    // gives 0 and is rejected next.
    const uint32_t n = std::min(size - header.offset_to_flash, pffs_end - FLASH_BASE);
    if (n == 0) throw std::runtime_error("pfi_load_blob: flash image is empty");
    if (n > flash.size()) throw std::runtime_error("ELF segment exceeds flash capacity");
    flash.load_image(0, data + header.offset_to_flash, n);
    return n;
}

bool pfi_save_header_ok(const uint8_t* data, uint32_t size) {
    // Derived from the worded verdict, so the two answers cannot disagree.
    return pfi_save_header_problem(data, size).empty();
}

std::string pfi_save_header_problem(const uint8_t* data, uint32_t size) {
    if (size < k_pfi_header_size)
        return format("too short to hold a PFI header ({} < {})", size, k_pfi_header_size);
    if (!signature_ok(load32(data))) return format("invalid PFI signature (got 0x{:08X})", load32(data));
    // Offset 8 is SYSTEMINFO.size, read straight from the bytes because no header is parsed here.
    if (load16(data + 8) != k_systeminfo_size)
        return format("SYSTEMINFO.size mismatch (expected {}, got {})", k_systeminfo_size, load16(data + 8));
    return {};
}

uint32_t pfi_ext_ram_size(const PFIHEADER& header) {
    const SYSTEMINFO& info = header.sysinfo;
    // An sram_start of 0x100000 and sram_end of 0x140000 give 0x40000 bytes; an equal or reversed
    // pair takes the default instead of wrapping.
    return info.sram_start < info.sram_end ? info.sram_end - info.sram_start : k_default_ext_ram_size;
}

uint32_t pfi_flash_size(const PFIHEADER& header) {
    const uint32_t end = header.sysinfo.pffs_end;
    // An end at or below FLASH_BASE takes the default here, whereas pfi_load_blob throws for the
    // same header.
    return end > FLASH_BASE ? end - FLASH_BASE : k_default_flash_size;
}

}  // namespace vantle

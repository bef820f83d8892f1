/*
 * Blobs made of a 40-byte header and a flash part are built in memory, altered, and passed to the
 * PFI functions. The results are compared with exact exception texts, header fields, computed
 * sizes or the bytes that reach a flash device. Most tables start from a valid image and apply a
 * small edit to a copy, so a row shows just what differs from a good file. The multi-byte fields
 * are written little-endian through store16 and store32. Loading is tried both on the
 * command-driven flash and on a plain ROM.
 */
#include "flash/pfi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "flash/flat_flash_rom.h"
#include "flash/sst39vf.h"

namespace vantle {
namespace {

// A valid image of `size` bytes whose flash part starts at 40 and holds bytes 0, 1, 2, ...
std::vector<uint8_t> image(uint32_t size, uint32_t pffs_end = 0xC80000) {
    // At least 40 bytes are allocated even for a smaller size, so the header stores below stay in
    // bounds. The final resize then cuts the blob, which is how image(39) and image(0) produce
    // truncated headers.
    std::vector<uint8_t> bytes(std::max<uint32_t>(size, 40));
    // The content counts up from 0 at offset 40 and wraps after 255, so a copy taken from the
    // wrong offset does not match.
    for (uint32_t i = 40; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i - 40);
    store32(&bytes[0], 0x50464900);
    store32(&bytes[4], 40);
    // The declared SYSTEMINFO size. With the 8 bytes before it, 32 makes up the 40-byte header.
    store16(&bytes[8], 32);
    // The flash end is an absolute address. The default 0xC80000 minus the base 0xC00000 declares
    // 0x80000 bytes, exactly the smaller device's capacity.
    store32(&bytes[36], pffs_end);
    bytes.resize(size);
    return bytes;
}

using Edit = std::function<void(std::vector<uint8_t>&)>;

// Runs `fn`, which must throw exactly std::runtime_error's kind, and gives its text.
std::string runtime_error_text(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        // Both bracketed markers differ from the messages the tables expect, so a missing
        // exception or one of another type fails the text comparison. A std::out_of_range lands
        // here, since it derives from std::logic_error.
        return "<other exception>";
    }
    return "<no exception>";
}

// A starting blob, an optional change to it, and the full text of the error it must cause.
struct HeaderErrorCase {
    std::vector<uint8_t> bytes;
    Edit edit;
    const char* message;
};

TEST(PfiTest, HeaderErrorsNameTheFirstFailingCheck) {
    // The checks run in the order length, signature, offset_to_flash, SYSTEMINFO.size, and the
    // first failure is the one named. The signature's low byte may hold any value, so 0x5146497A
    // is refused for its top byte and not for its 0x7A. Storing 0x48 in byte 1 changes bits 8 to
    // 15, giving 0x50464800. The size 0x0120 is printed in decimal as 288.
    const HeaderErrorCase cases[] = {
        {image(39), {}, "pfi_blob: blob too short to read header (39 < 40)"},
        {image(0), {}, "pfi_blob: blob too short to read header (0 < 40)"},
        {image(40), [](auto& b) { store32(&b[0], 0); }, "pfi_blob: invalid PFI signature (got 0x00000000)"},
        {image(40), [](auto& b) { b[1] = 0x48; }, "pfi_blob: invalid PFI signature (got 0x50464800)"},
        {image(40), [](auto& b) { store32(&b[0], 0x5146497A); },
         "pfi_blob: invalid PFI signature (got 0x5146497A)"},
        {image(40), [](auto& b) { store32(&b[0], 0x7A495046); },
         "pfi_blob: invalid PFI signature (got 0x7A495046)"},
        {image(40),
         [](auto& b) {
             // All three fields are wrong here, and the signature must win.
             store32(&b[0], 0x12345678);
             store32(&b[4], 0);
             store16(&b[8], 0);
         },
         "pfi_blob: invalid PFI signature (got 0x12345678)"},
        {image(40), [](auto& b) { store32(&b[4], 39); },
         "pfi_blob: offset_to_flash (39) < sizeof(PFIHEADER) (40)"},
        {image(40),
         [](auto& b) {
             // With a good signature but two bad fields after it, the offset is reported before
             // the size.
             store32(&b[4], 0);
             store16(&b[8], 0);
         },
         "pfi_blob: offset_to_flash (0) < sizeof(PFIHEADER) (40)"},
        {image(40), [](auto& b) { store16(&b[8], 0x0120); },
         "pfi_blob: SYSTEMINFO.size mismatch (expected 32, got 288)"},
        {image(40), [](auto& b) { store16(&b[8], 33); },
         "pfi_blob: SYSTEMINFO.size mismatch (expected 32, got 33)"},
    };
    for (const HeaderErrorCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // An empty std::function tests false. Calling it would throw std::bad_function_call, so
        // rows without an edit skip the call.
        if (c.edit) c.edit(bytes);
        const auto size = static_cast<uint32_t>(bytes.size());
        EXPECT_EQ(runtime_error_text([&] { pfi_blob(bytes.data(), size); }), c.message);
        auto device = Sst39vf::for_flash_size(0x80000);
        // Loading goes through the same header checks and must fail with the same text, including
        // the pfi_blob prefix.
        EXPECT_EQ(runtime_error_text([&] { pfi_load_blob(bytes.data(), size, *device); }), c.message);
    }
}

TEST(PfiTest, HeaderKeepsAllFortyBytes) {
    // Every byte starts with a different value, so a field read from the wrong offset or in the
    // wrong byte order gives a wrong number. For example, bytes 10 and 11 hold 0x8A and 0x8B, and
    // hard_ver must be 0x8B8A.
    std::vector<uint8_t> bytes(40);
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x80 + i);
    bytes[0] = 0x7A;  // the low byte of the signature is free
    // Writes bytes 1 to 4, completing the signature as 0x5046497A. Its top byte, 0x01, spills into
    // the offset field, so the store of 44 has to come after this one.
    store32(&bytes[1], 0x01504649);
    store32(&bytes[4], 44);
    store16(&bytes[8], 32);
    const PFIHEADER h = pfi_blob(bytes.data(), 40);
    EXPECT_EQ(h.signature, 0x5046497Au);
    EXPECT_EQ(h.offset_to_flash, 44u);
    EXPECT_EQ(h.sysinfo.size, 32);
    EXPECT_EQ(h.sysinfo.hard_ver, 0x8B8A);
    EXPECT_EQ(h.sysinfo.bios_ver, 0x8D8C);
    EXPECT_EQ(h.sysinfo.reserved_14, 0x8F8E);
    EXPECT_EQ(h.sysinfo.sys_clock, 0x93929190u);
    EXPECT_EQ(h.sysinfo.reserved_20, 0x97969594u);
    EXPECT_EQ(h.sysinfo.sram_start, 0x9B9A9998u);
    EXPECT_EQ(h.sysinfo.sram_end, 0x9F9E9D9Cu);
    EXPECT_EQ(h.sysinfo.reserved_32, 0xA3A2A1A0u);
    EXPECT_EQ(h.sysinfo.pffs_end, 0xA7A6A5A4u);
}

// As for the header cases, with the capacity of the target device added.
struct LoadErrorCase {
    std::vector<uint8_t> bytes;
    Edit edit;
    uint32_t device_size;
    const char* message;
};

TEST(PfiTest, LoadErrorsLeaveTheDeviceUntouched) {
    // An offset equal to the blob's length leaves no flash bytes and counts as empty, while a
    // larger one is past the end. The offset 0xFFFFFFFF must be compared without wrapping round.
    // In the capacity rows both the file and the declared flash are larger than the device; the
    // last exceeds it by a single byte.
    const LoadErrorCase cases[] = {
        {image(40), {}, 0x80000, "pfi_load_blob: flash image is empty"},
        {image(100, 0xC00000),
         {},
         0x80000,
         "pfi_load_blob: SYSTEMINFO.pffs_end (0xC00000) <= FLASH_BASE (0xC00000)"},
        {image(100, 0x100),
         {},
         0x80000,
         "pfi_load_blob: SYSTEMINFO.pffs_end (0x100) <= FLASH_BASE (0xC00000)"},
        {image(64), [](auto& b) { store32(&b[4], 100); }, 0x80000,
         "pfi_load_blob: flash offset (100) past blob end (64)"},
        {image(64), [](auto& b) { store32(&b[4], 64); }, 0x80000, "pfi_load_blob: flash image is empty"},
        {image(64, 0xC00001), [](auto& b) { store32(&b[4], 0xFFFFFFFF); }, 0x80000,
         "pfi_load_blob: flash offset (4294967295) past blob end (64)"},
        {image(40 + 0x300000, 0xF00000), {}, 0x200000, "ELF segment exceeds flash capacity"},
        {image(40 + 0x80001, 0xC80001), {}, 0x80000, "ELF segment exceeds flash capacity"},
    };
    for (const LoadErrorCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (c.edit) c.edit(bytes);
        auto device = Sst39vf::for_flash_size(c.device_size);
        EXPECT_EQ(runtime_error_text(
                      [&] { pfi_load_blob(bytes.data(), static_cast<uint32_t>(bytes.size()), *device); }),
                  c.message);
        // A new device is erased to 0xFF, so one differing byte would reveal a partial copy made
        // before the error was thrown.
        EXPECT_TRUE(std::all_of(device->data(), device->data() + device->size(), [](uint8_t b) {
            return b == 0xFF;
        })) << c.message;
    }
}

// Sizes of the file, the header and the device, with the number of bytes the load must report and
// copy.
struct LoadCase {
    uint32_t file_size;
    uint32_t offset_to_flash;
    uint32_t pffs_end;
    uint32_t device_size;
    uint32_t copied;
};

TEST(PfiTest, LoadCopiesTheSmallerOfTheFileAndTheDeclaredFlash) {
    // The count is the smaller of file_size - offset_to_flash and pffs_end - 0xC00000. In the
    // first row that is min(0x90000, 0x80000) = 0x80000, and in the third min(0x100, 0x10) = 0x10.
    const LoadCase cases[] = {
        {40 + 0x90000, 40, 0xC80000, 0x80000, 0x80000},  // file bytes past the declared flash are ignored
        {40 + 0x100, 40, 0xC80000, 0x80000, 0x100},      // a short file fills only its part
        {40 + 0x100, 40, 0xC00010, 0x80000, 0x10},
        {64 + 0x200000, 64, 0xE00000, 0x200000, 0x200000},  // exactly the device's capacity
        {41, 40, 0xC00001, 0x80000, 1},
    };
    for (const LoadCase& c : cases) {
        std::vector<uint8_t> bytes = image(c.file_size, c.pffs_end);
        // Replaces the 40 written by image(). In the row with 64 the flash part then begins at
        // byte 64, whose content is 24, so the header's offset has to be used rather than the
        // header's length.
        store32(&bytes[4], c.offset_to_flash);
        auto device = Sst39vf::for_flash_size(c.device_size);
        EXPECT_EQ(pfi_load_blob(bytes.data(), c.file_size, *device), c.copied);
        // Bytes beyond the copied part must stay erased.
        std::vector<uint8_t> want(device->size(), 0xFF);
        std::copy_n(bytes.begin() + c.offset_to_flash, c.copied, want.begin());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), device->data())) << c.copied;
        // Loading an image is not a modification by the program, so it leaves no sector dirty.
        EXPECT_FALSE(device->any_dirty());
    }
}

TEST(PfiTest, LoadIntoAPlainRomUsesItsCapacity) {
    const std::vector<uint8_t> bytes = image(40 + 0x100, 0xC80000);
    // The load would copy min(0x100, 0x80000) = 0x100 bytes, more than the 0x80 available. The
    // ROM's own load_image does not throw on an oversized request, so the capacity error has to
    // come from pfi_load_blob.
    FlatFlashRom rom(0x80);
    EXPECT_EQ(runtime_error_text([&] { pfi_load_blob(bytes.data(), 40 + 0x100, rom); }),
              "ELF segment exceeds flash capacity");
}

struct SaveHeaderCase {
    std::vector<uint8_t> bytes;
    Edit edit;
    bool accepted;
};

// This check is looser than the one for loading: a header with a useless offset or flash end is
// still accepted.
TEST(PfiTest, SaveImageTestChecksOnlySignatureAndSystemInfoSize) {
    const SaveHeaderCase cases[] = {
        {image(40), {}, true},
        {image(40), [](auto& b) { b[0] = 0xEE; }, true},
        {image(40), [](auto& b) { store32(&b[4], 0); }, true},  // offset_to_flash is not consulted
        {image(40, 0), {}, true},                               // nor pffs_end
        {image(40), [](auto& b) { b[3] = 0x51; }, false},
        {image(40), [](auto& b) { store16(&b[8], 0); }, false},
        {std::vector<uint8_t>(40, 0), {}, false},
        {image(39), {}, false},
    };
    for (const SaveHeaderCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (c.edit) c.edit(bytes);
        EXPECT_EQ(pfi_save_header_ok(bytes.data(), static_cast<uint32_t>(bytes.size())), c.accepted);
        // The problem text and the yes-or-no answer must agree: the text is empty exactly when the
        // header is accepted.
        EXPECT_EQ(pfi_save_header_problem(bytes.data(), static_cast<uint32_t>(bytes.size())).empty(),
                  c.accepted);
    }
}

// Three header addresses and the two sizes that must be derived from them.
struct SizeCase {
    uint32_t sram_start;
    uint32_t sram_end;
    uint32_t pffs_end;
    uint32_t ext_ram_size;
    uint32_t flash_size;
};

TEST(PfiTest, MachineSizesComeFromTheHeaderWithFallbacks) {
    // External RAM is sram_end - sram_start and flash is pffs_end - 0xC00000, with no rounding, so
    // 0xC80001 gives 0x80001. When the end is not above the start, the fallbacks 0x40000 and
    // 0x80000 apply, which keeps a reversed range from wrapping to a huge size. The last row shows
    // that large values are not capped: 0xFFFFFFFF - 0xC00000 = 0xFF3FFFFF.
    const SizeCase cases[] = {
        {0x100000, 0x140000, 0xC80000, 0x40000, 0x80000},    {0x100000, 0x100001, 0xC80001, 1, 0x80001},
        {0x100000, 0x100000, 0xC00000, 0x40000, 0x80000},    {0x140000, 0x100000, 0xBFFFFF, 0x40000, 0x80000},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF3FFFFF},
    };
    for (const SizeCase& c : cases) {
        PFIHEADER h;
        h.sysinfo.sram_start = c.sram_start;
        h.sysinfo.sram_end = c.sram_end;
        h.sysinfo.pffs_end = c.pffs_end;
        EXPECT_EQ(pfi_ext_ram_size(h), c.ext_ram_size);
        EXPECT_EQ(pfi_flash_size(h), c.flash_size);
    }
}

}  // namespace
}  // namespace vantle

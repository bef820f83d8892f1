/*
 * Builds flash images from small assembled programs and reads them back in three ways: through the
 * header parser, as raw bytes after the 40-byte header, and through a bus whose flash was loaded
 * from the image. Together the tests fix the image layout, the order in which the reset vector is
 * chosen, and the messages for programs and layouts that build_pfi refuses.
 */
#include "asm/pfi_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "base/little_endian.h"
#include "bus/bus.h"
#include "flash/pfi.h"

namespace vantle {
namespace {

TEST(BuildPfi, DefaultImageParsesLoadsAndHoldsTheVectorAndTheProgram) {
    // The two instructions take four bytes, so the .word lands at 0xC00104 and the program ends at
    // 0xC00108.
    const AsmProgram program = assemble("ld.w %r1, 5\nnop\n.word 0x12345678", 0xC00100);
    const std::vector<uint8_t> image = build_pfi(program, PfiLayout{});
    ASSERT_EQ(image.size(), 40u + 0x80000u);

    const PFIHEADER header = pfi_blob(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(header.signature, 0x50464900u);
    EXPECT_EQ(header.offset_to_flash, 40u);
    EXPECT_EQ(header.sysinfo.size, 32u);
    EXPECT_EQ(header.sysinfo.sys_clock, 24000000u);
    EXPECT_EQ(header.sysinfo.sram_start, 0x100000u);
    EXPECT_EQ(header.sysinfo.sram_end, 0x140000u);
    EXPECT_EQ(header.sysinfo.pffs_end, 0xC80000u);

    // The flash is given the size of the default image, so the load is expected to fill it
    // completely and return 0x80000.
    Bus bus(0x40000, 0x80000);
    EXPECT_EQ(pfi_load_blob(image.data(), static_cast<uint32_t>(image.size()), bus.flash()), 0x80000u);
    EXPECT_EQ(bus.read32(0xC00000), 0xC00100u);
    EXPECT_EQ(bus.read16(0xC00100), 0x6C51u);
    EXPECT_EQ(bus.read32(0xC00104), 0x12345678u);
    // Flash that neither the vector nor the program covers reads as 0xFF: just after the vector,
    // just after the program, and in the last halfword.
    EXPECT_EQ(bus.read32(0xC00004), 0xFFFFFFFFu);
    EXPECT_EQ(bus.read16(0xC00108), 0xFFFFu);
    EXPECT_EQ(bus.read16(0xC7FFFE), 0xFFFFu);
}

TEST(BuildPfi, HeaderFieldsFollowTheLayout) {
    PfiLayout layout;
    layout.flash_size = 0x200000;
    // The two bytes of each version differ, so a swapped byte order would show.
    layout.hard_ver = 0x0102;
    layout.bios_ver = 0x0304;
    layout.sys_clock = 12000000;
    layout.sram_start = 0x100000;
    layout.sram_end = 0x180000;
    // 0xC00004 is the lowest origin that clears the four-byte vector. The program has no labels,
    // so the vector falls back to this origin.
    const std::vector<uint8_t> image = build_pfi(assemble("nop", 0xC00004), layout);
    ASSERT_EQ(image.size(), 40u + 0x200000u);
    const PFIHEADER header = pfi_blob(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(header.sysinfo.hard_ver, 0x0102u);
    EXPECT_EQ(header.sysinfo.bios_ver, 0x0304u);
    EXPECT_EQ(header.sysinfo.sys_clock, 12000000u);
    EXPECT_EQ(header.sysinfo.sram_end, 0x180000u);
    // The layout has no value set for this; it follows from the flash size, as 0xC00000 +
    // 0x200000.
    EXPECT_EQ(header.sysinfo.pffs_end, 0xE00000u);
    EXPECT_EQ(load32(image.data() + 40), 0xC00004u);
}

TEST(BuildPfi, ResetVectorChoice) {
    struct Row {
        const char* source;
        std::optional<uint32_t> entry;
        uint32_t vector;
    };
    // An explicit entry wins over the label entry, which wins over start; without any of them the
    // origin is used, even for an empty program. The explicit 0xC00200 lies beyond the program's
    // end and is accepted.
    const Row rows[] = {
        {"nop\nnop", std::nullopt, 0xC00100},
        {"nop\nstart: nop", std::nullopt, 0xC00102},
        {"nop\nstart: nop\nentry: nop", std::nullopt, 0xC00104},
        {"nop\nstart: nop\nentry: nop", 0xC00200, 0xC00200},
        {"", std::nullopt, 0xC00100},
    };
    for (const Row& row : rows) {
        PfiLayout layout;
        layout.entry = row.entry;
        EXPECT_EQ(load32(build_pfi(assemble(row.source, 0xC00100), layout).data() + 40), row.vector)
            << row.source;
    }
}

TEST(BuildPfi, RefusesWhatDoesNotFit) {
    struct Row {
        uint32_t origin;
        uint32_t flash_size;
        std::optional<uint32_t> entry;
        const char* message;
    };
    // Each program is four bytes long, so at 0xC7FFFE it would end at 0xC80002, two bytes past the
    // flash. Origin 0xC00002 still falls inside the vector. The smallest flash just holds the
    // vector, and the largest ends at 0xC00000 + 0xF400000 = 0x10000000.
    const Row rows[] = {
        {0xC00000, 0x80000, {}, "build_pfi: program at 0xC00000 overlaps the reset vector at 0xC00000"},
        {0xC00002, 0x80000, {}, "build_pfi: program at 0xC00002 overlaps the reset vector at 0xC00000"},
        {0x000100,
         0x80000,
         {},
         "build_pfi: program 0x000100..0x000104 lies outside the flash 0xC00000..0xC80000"},
        {0xC7FFFE,
         0x80000,
         {},
         "build_pfi: program 0xC7FFFE..0xC80002 lies outside the flash 0xC00000..0xC80000"},
        {0xC00100, 3, {}, "build_pfi: flash size 0x3 out of range 4..0xF400000"},
        {0xC00100, 0xF400001, {}, "build_pfi: flash size 0xF400001 out of range 4..0xF400000"},
        {0xC00100, 0x80000, 0xC00101, "build_pfi: entry 0xC00101 is odd"},
    };
    for (const Row& row : rows) {
        PfiLayout layout;
        layout.flash_size = row.flash_size;
        layout.entry = row.entry;
        try {
            build_pfi(assemble("nop\nnop", row.origin), layout);
            ADD_FAILURE() << row.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // The accepted counterpart: from 0xC7FFFC the same program ends exactly at the end of the
    // flash.
    EXPECT_EQ(build_pfi(assemble("nop\nnop", 0xC7FFFC), PfiLayout{}).size(), 40u + 0x80000u);
}

}  // namespace
}  // namespace vantle

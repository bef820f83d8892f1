// Loading images through the built core's C entry points: messages, sizes, the flash device, and
// loads that replace or fail to replace a running machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// Each row loads one image into a fresh machine and compares the result, the exact text printed
// and the save RAM size. The failing rows differ in how far the load gets before it is refused,
// which the message prefix shows.
TEST(LoadGame, PrintsOneMessagePerLoad) {
    const std::vector<uint8_t> base = guest_image(k_idle_loop);
    // Copies the valid image and replaces one 32-bit word, so a row fails for that field alone.
    const auto with32 = [&base](std::size_t at, uint32_t value) {
        std::vector<uint8_t> image = base;
        store32(&image[at], value);
        return image;
    };
    // Builds a bare header with zeroed memory behind it. The words at 0, 4, 8 and 36 are the
    // signature, the flash offset, the SYSTEMINFO size and the flash end address; size must be at
    // least 40 for the last store to fit.
    const auto header_only = [](uint32_t offset_to_flash, uint32_t pffs_end, std::size_t size) {
        std::vector<uint8_t> image(size, 0);
        store32(&image[0], 0x50464900);
        store32(&image[4], offset_to_flash);
        store32(&image[8], 32);
        store32(&image[36], pffs_end);
        return image;
    };
    std::vector<uint8_t> versions = base;
    // The shift binds tighter than the OR, so the word is 0x01020020: the low half keeps the
    // required size 32 and the high half is printed as hard_ver 0x0102.
    store32(&versions[8], 32 | 0x0102u << 16);
    store32(&versions[12], 0xAB);
    store32(&versions[16], 12345678);
    PfiLayout largest;
    largest.flash_size = 0x200000;
    largest.sram_start = 0x100000;
    largest.sram_end = 0x200000;
    PfiLayout ram_too_large = largest;
    ram_too_large.sram_end = 0x200001;
    PfiLayout flash_too_large;
    // One byte above 0x200000, the largest flash that loads.
    flash_too_large.flash_size = 0x200001;

    struct Row {
        const char* name;
        std::vector<uint8_t> image;
        bool loaded;
        std::string printed;
    };
    const std::string parse = "vantle_libretro: PFI header parse failed: ";
    const std::string load = "vantle_libretro: PFI load failed: ";
    // The declared flash size is pffs_end minus 0xC00000, so 0xF00000 declares 0x300000 bytes.
    // With all that data present the segment check refuses it; with only 16 bytes the data fits,
    // and the later check on the declared size has to catch it.
    const Row rows[] = {
        {"empty", {}, false, ""},
        {"39 bytes", std::vector<uint8_t>(base.begin(), base.begin() + 39), false,
         parse + "pfi_blob: blob too short to read header (39 < 40)\n"},
        {"signature", with32(0, 0x51464900), false,
         parse + "pfi_blob: invalid PFI signature (got 0x51464900)\n"},
        {"offset_to_flash 39", with32(4, 39), false,
         parse + "pfi_blob: offset_to_flash (39) < sizeof(PFIHEADER) (40)\n"},
        {"SYSTEMINFO.size", with32(8, 0x0120), false,
         parse + "pfi_blob: SYSTEMINFO.size mismatch (expected 32, got 288)\n"},
        {"pffs_end at FLASH_BASE", with32(36, 0xC00000), false,
         load + "pfi_load_blob: SYSTEMINFO.pffs_end (0xC00000) <= FLASH_BASE (0xC00000)\n"},
        {"flash offset past the end", header_only(100, 0xC80000, 64), false,
         load + "pfi_load_blob: flash offset (100) past blob end (64)\n"},
        {"no flash bytes", header_only(40, 0xC80000, 40), false,
         load + "pfi_load_blob: flash image is empty\n"},
        {"flash above the largest device", guest_image(k_idle_loop, flash_too_large), false,
         load + "ELF segment exceeds flash capacity\n"},
        {"3 MiB of flash data", header_only(40, 0xF00000, 40 + 0x300000), false,
         load + "ELF segment exceeds flash capacity\n"},
        {"3 MiB declared, 16 bytes given", header_only(40, 0xF00000, 40 + 16), false,
         load + "retro_load_game: flash size 0x300000 exceeds the 0x200000-byte flash device\n"},
        {"loaded", versions, true,
         "Loaded PFI blob: flash=0x80000 bytes, sys_clock=12345678 Hz, hard_ver=0x0102, bios_ver=0x00AB\n"},
        {"largest memories", guest_image(k_idle_loop, largest), true,
         "Loaded PFI blob: flash=0x200000 bytes, sys_clock=24000000 Hz, hard_ver=0x0000, bios_ver=0x0000\n"},
        // Nothing past the 1 MiB window is addressable: the RAM is cut to it and the guest runs.
        {"external RAM above its window", guest_image(k_idle_loop, ram_too_large), true,
         "Loaded PFI blob: flash=0x200000 bytes, sys_clock=24000000 Hz, hard_ver=0x0000, bios_ver=0x0000\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        // Forgets calls recorded before the load, so the emptiness check below speaks for the load
        // alone.
        m.fe.env_calls.clear();
        std::string printed;
        EXPECT_EQ(m.load(row.image, &printed), row.loaded);
        EXPECT_EQ(printed, row.printed);
        // The save RAM covers the header as well as the flash, hence the full image size.
        EXPECT_EQ(m.fe.core.get_memory_size(0), row.loaded ? row.image.size() : 0u);
        // Nothing is left half-built: running and resetting after a failure do nothing.
        if (!row.loaded) {
            EXPECT_TRUE(m.fe.env_calls.empty());
            m.fe.core.reset();
            EXPECT_EQ(m.run(), "");
            EXPECT_EQ(m.fe.video_calls, 0u);
            EXPECT_EQ(m.fe.core.get_memory_data(0), nullptr);
        }
    }
}

// The device is the smallest that holds the declared flash: 0x80000 bytes still get ID 0x2780, and
// one byte more gets 0x2782. The save size is header plus gap plus flash, for example 0x28 + 0x38
// + 0x80000 = 0x80060.
TEST(LoadGame, SaveRamAndFlashDeviceFollowTheHeader) {
    // Reads the flash's software ID: manufacturer into %r1, device into %r2.
    const AsmProgram program = guest_program(R"(
        call    unlock
        li      %r11, 0x90
        ld.h    [%r9], %r11
        li      %r0, 0xC00000
        ld.uh   %r1, [%r0]
        add     %r0, 2
        ld.uh   %r2, [%r0]
        li      %r11, 0xF0
        ld.h    [%r9], %r11
        .half   0x00C0
)");
    struct Row {
        const char* name;
        uint32_t flash_size;
        uint32_t gap;  // bytes between the header and the flash contents
        std::size_t save_size;
        uint32_t device_id;
    };
    const Row rows[] = {
        {"512 KiB", 0x80000, 0, 0x80028, 0x2780},
        {"one byte more", 0x80001, 0, 0x80029, 0x2782},
        {"2 MiB", 0x200000, 0, 0x200028, 0x2782},
        {"small flash", 0x10000, 0, 0x10028, 0x2780},
        {"bytes before the flash", 0x80000, 0x38, 0x80060, 0x2780},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PfiLayout layout;
        layout.flash_size = row.flash_size;
        std::vector<uint8_t> image = build_pfi(program, layout);
        if (row.gap != 0) {
            // Moves the flash contents back and then updates the offset word to match, 40 + 0x38 =
            // 96; without that the loader would take the filler bytes for flash.
            image.insert(image.begin() + k_pfi_header, row.gap, uint8_t{0x5A});
            store32(&image[4], k_pfi_header + row.gap);
        }
        GuestMachine m;
        ASSERT_TRUE(m.load(image));
        const std::vector<uint8_t> save = m.save_ram();
        // Must hold before the comparison, which walks the length of the save RAM over the image
        // and could run past its end.
        ASSERT_EQ(save.size(), row.save_size);
        // The image's leading bytes and its flash contents: the save RAM is a PFI image of the flash.
        EXPECT_TRUE(std::equal(save.begin(), save.end(), image.begin()));
        // The program ends in an undefined word, so the CPU faults and its register dump carries
        // the two IDs out.
        const std::string dump = m.run();
        EXPECT_EQ(dumped(dump, "R1"), 0xBFu);
        EXPECT_EQ(dumped(dump, "R2"), row.device_id);
    }
}

// A range whose start is not below its end falls back to 256 KiB, as the two rows with start
// 0x140000 and 0x180000 show. Otherwise the size is end minus start.
TEST(LoadGame, ExternalRamSizeFollowsTheHeader) {
    struct Row {
        const char* name;
        uint32_t sram_start;
        uint32_t sram_end;
        uint32_t size;
    };
    const Row rows[] = {
        {"256 KiB", 0x100000, 0x140000, 0x40000},
        {"start not below end", 0x140000, 0x140000, 0x40000},
        {"start above end", 0x180000, 0x100000, 0x40000},
        {"512 KiB", 0x100000, 0x180000, 0x80000},
        {"the whole window", 0x100000, 0x200000, 0x100000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Writes a word into the RAM's last word (%r1) and one just past it (%r2), then reads them back.
        const std::string body = format(R"(
        li      %r3, 0x12345678
        li      %r0, 0x{:X}
        ld.w    [%r0], %r3
        ld.w    %r1, [%r0]
        add     %r0, 4
        ld.w    [%r0], %r3
        ld.w    %r2, [%r0]
        .half   0x00C0
)",
                                        0x100000 + row.size - 4);
        PfiLayout layout;
        layout.sram_start = row.sram_start;
        layout.sram_end = row.sram_end;
        GuestMachine m;
        ASSERT_TRUE(m.load(guest_image(body, layout)));
        const std::string dump = m.run();
        EXPECT_EQ(dumped(dump, "R1"), 0x12345678u);
        // The store past the end is lost and the read gives all ones, so the RAM neither runs on
        // nor wraps round.
        EXPECT_EQ(dumped(dump, "R2"), 0xFFFFFFFFu);
    }
}

// Programs 1, 2, 3, ... into successive flash halfwords from 0xC10000, a few every frame.
constexpr const char* k_flash_logger = R"(
        li      %r12, 0xC10000
        ld.w    %r13, 1
log:    call    program_half
        add     %r12, 2
        add     %r13, 1
        li      %r2, 20000
spin:   sub     %r2, 1
        jrne    spin
        jp      log
)";

// Counts the logger's entries up to the first erased halfword and checks that they run 1, 2, 3
// without a gap. Offset 0x10000 is guest address 0xC10000, so a log of 1, 2, 3, 0xFFFF returns 3.
uint32_t logged(const GuestMachine& m) {
    uint32_t count = 0;
    while (m.flash_half(0x10000 + 2 * count) != 0xFFFF) {
        EXPECT_EQ(m.flash_half(0x10000 + 2 * count), count + 1);
        ++count;
    }
    return count;
}

TEST(LoadGame, SecondLoadReplacesTheWholeMachine) {
    const std::vector<uint8_t> first = guest_image(k_flash_logger);
    PfiLayout layout;
    // Differs from the first image's flash size, so the replacement has to resize the save RAM
    // too.
    layout.flash_size = 0x200000;
    const std::vector<uint8_t> second = guest_image(R"(
        li      %r12, 0xC20000
        li      %r13, 0xBBBB
        call    program_half
)" + std::string(k_idle_loop),
                                                    layout);
    GuestMachine m;
    ASSERT_TRUE(m.load(first));
    m.run(2);
    // The first guest must have logged something, or the empty log after the second load would
    // prove nothing.
    ASSERT_GT(logged(m), 0u);
    ASSERT_TRUE(m.load(second));
    // Compared before the second guest runs, while its flash still equals the image it came from.
    EXPECT_EQ(m.save_ram(), second);
    m.run(2);
    // A nonzero count would mean that the old flash contents or the old guest had survived.
    EXPECT_EQ(logged(m), 0u);
    EXPECT_EQ(m.flash_half(0x20000), 0xBBBB);
}

// Each row lets the logger write, attempts a load that fails, and then lets it write again.
TEST(LoadGame, FailedSecondLoadLeavesTheFirstRunning) {
    PfiLayout huge_flash;
    huge_flash.flash_size = 0x300000;
    const std::vector<uint8_t> logger = guest_image(k_flash_logger);
    std::vector<uint8_t> no_flash = logger;
    store32(&no_flash[36], 0xC00000);
    struct Row {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Row rows[] = {
        {"header too short", std::vector<uint8_t>(logger.begin(), logger.begin() + 20)},
        {"flash larger than the device", guest_image(k_idle_loop, huge_flash)},
        {"flash load fails", no_flash},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        ASSERT_TRUE(m.load(logger));
        m.run(2);
        const uint32_t before = logged(m);
        ASSERT_GT(before, 0u);
        // A front end may hold on to this pointer, so a failed load must keep the buffer's address
        // as well as its bytes.
        const void* data = m.fe.core.get_memory_data(0);
        const std::vector<uint8_t> save = m.save_ram();

        EXPECT_FALSE(m.load(row.image));
        EXPECT_EQ(m.fe.core.get_memory_data(0), data);
        EXPECT_EQ(m.save_ram(), save);
        m.run(2);
        // Growth shows that the first guest still executes; unchanged memory alone would not.
        EXPECT_GT(logged(m), before);
    }
}

}  // namespace
}  // namespace vantle::test

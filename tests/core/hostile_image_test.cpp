// Images with header fields at and past their limits, through the built core's C entry points: each is
// refused with its exact message and leaves nothing behind, or loads, builds the save RAM its header
// describes and runs at the power-on clock whatever the header says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// Programs 0x1111 at once; then waits a quarter second by the clock timer's 1/256-second divider and
// programs 0x2222. At 24 MHz the quarter second ends during the fifteenth frame.
constexpr const char* k_probe = R"(
        li      %r12, 0xC10000
        li      %r13, 0x1111
        call    program_half
        li      %r0, 0x040153
        ld.ub   %r2, [%r0]
        li      %r3, 64
        add     %r2, %r3
        li      %r3, 0xFF
        and     %r2, %r3
spin:   ld.ub   %r1, [%r0]
        cmp     %r1, %r2
        jrne    spin
        li      %r12, 0xC10002
        li      %r13, 0x2222
        call    program_half
idle:   halt
        jp      idle
)";
// Offset in flash of the probe's first mark: 0xC10000 less the flash base 0xC00000. The second
// mark is the halfword after it.
constexpr uint32_t k_first_mark = 0x10000;
// A quarter second is 6,000,000 cycles at 24 MHz, or 15 frames of 400,000. After 14 frames
// (5,600,000 cycles) only the first mark may be there; a clock taken from the header would move
// that moment.
constexpr int k_frames_before_second_mark = 14;
// Counted from the first frame, not from the check at 14. At 6,400,000 cycles the wait is over and
// both marks must be present.
constexpr int k_frames_after_second_mark = 16;

// The save RAM a loaded image starts with: its leading bytes up to the flash contents (at least the
// header), then the declared flash, as much of it from the file as there is and erased beyond.
std::vector<uint8_t> save_of(const std::vector<uint8_t>& image) {
    const auto size = static_cast<uint32_t>(image.size());
    // Only for images the core accepts: they have a full header, and offset does not exceed size,
    // so size - offset below cannot wrap.
    const uint32_t offset = load32(&image[4]);
    const uint32_t pffs_end = load32(&image[36]);
    const uint32_t header_len = std::min(size, std::max(offset, k_pfi_header));
    // pffs_end is an address, so the declared length is its distance from the flash base. With
    // 0xE00000 that is 0x200000 bytes, of which a file of 0x80028 bytes with its flash at 40
    // supplies 0x80000; the resize below fills the other 0x180000 with 0xFF. With 0xC00001 a
    // single byte is declared and copied, and the rest of the file is ignored.
    const uint32_t flash_len = pffs_end > 0xC00000 ? pffs_end - 0xC00000 : 0x80000;
    const uint32_t copied = std::min(size - offset, flash_len);
    std::vector<uint8_t> save(image.begin(), image.begin() + header_len);
    save.insert(save.end(), image.begin() + offset, image.begin() + offset + copied);
    save.resize(std::size_t{header_len} + flash_len, 0xFF);
    return save;
}

// 533, 533, 534, ... audio frames for `frames` frames from the first.
std::vector<std::size_t> audio_frames(int frames) {
    // 32000 samples a second at 60 frames a second is 533 1/3 per frame, so every third frame
    // carries one more and three frames make exactly 1600.
    std::vector<std::size_t> batches;
    for (int i = 0; i < frames; ++i)
        batches.push_back(i % 3 == 2 ? 534 : 533);
    return batches;
}

// What becomes of a row's image. The last two both load and share the checks on save RAM, video
// and audio; they differ in what is printed and in whether the marks appear.
enum class Outcome {
    refused,
    runs,    // the probe runs
    faults,  // loads, but the flash holds too little of the image to boot: the CPU stops at once
};

// Each row changes a few header fields or the length of one good image and states the exact text
// the core prints. A fresh machine per row keeps one image's state from reaching the next.
TEST(HostileImage, EachIsRefusedOrRunsAsItsHeaderSays) {
    const std::vector<uint8_t> base = guest_image(k_probe);
    // Copies the good image and patches one 32-bit field. The cut comes after the patch, so a
    // field can be written first even when the image ends up very short; a size of 0 keeps the
    // full length.
    const auto with32 = [&base](std::size_t at, uint32_t value, std::size_t size = 0) {
        std::vector<uint8_t> image = base;
        store32(&image[at], value);
        if (size != 0) image.resize(size);
        return image;
    };
    const auto with16 = [&base](std::size_t at, uint16_t value) {
        std::vector<uint8_t> image = base;
        store16(&image[at], value);
        return image;
    };
    // Sets the header's SRAM start (byte 24) and end (byte 28). The rows give ranges that are
    // empty, reversed or huge, and the guest must run the same with each.
    const auto sram = [&base](uint32_t start, uint32_t end) {
        std::vector<uint8_t> image = base;
        store32(&image[24], start);
        store32(&image[28], end);
        return image;
    };
    const auto cut = [](std::vector<uint8_t> image, std::size_t size) {
        image.resize(size);
        return image;
    };
    // The two prefixes tell which stage refused: the header parser, or the loader that runs after
    // it.
    const std::string parse = "vantle_libretro: PFI header parse failed: pfi_blob: ";
    const std::string load = "vantle_libretro: PFI load failed: ";
    // flash is the number of bytes taken from the file, not the length declared: the row with
    // pffs_end 0xE00000 declares 0x200000 but prints 0x80000. The clock is printed as the header
    // has it, even 0, though the guest still runs at 24 MHz.
    const auto loaded = [](uint32_t flash, uint32_t clock = 24000000, uint32_t hard = 0, uint32_t bios = 0) {
        return format(
            "Loaded PFI blob: flash=0x{:X} bytes, sys_clock={} Hz, hard_ver=0x{:04X}, bios_ver=0x{:04X}\n",
            flash, clock, hard, bios);
    };
    // This image and the next two break several rules at once, so the message they get fixes the
    // order of the checks: signature, then offset, then size in the parser, and in the loader
    // pffs_end before the flash offset.
    std::vector<uint8_t> unordered = with32(4, 0);
    store32(&unordered[0], 0x50464800);
    store16(&unordered[8], 0);
    std::vector<uint8_t> offset_and_size = with32(4, 0);
    store16(&offset_and_size[8], 0);
    std::vector<uint8_t> past_and_below = with32(4, 41, 40);
    store32(&past_and_below[36], 0xBFFFFF);
    std::vector<uint8_t> versions = with16(10, 0xFFFF);
    store16(&versions[12], 0xFFFF);

    struct Row {
        const char* name;
        std::vector<uint8_t> image;
        Outcome outcome;
        std::string printed;
        // Keeps a valid pointer with a size of 0. Such a load is refused without a message, before
        // the header parser has its say.
        bool empty_at_an_address = false;  // handed over as 0 bytes at the image's address
    };
    // Neighbouring rows sit on both sides of a limit. A flash offset of 41 is past the end of 40
    // bytes, but in 41 bytes it equals the end and the flash counts as empty. A pffs_end of
    // 0xE00000 fills the device exactly, and 0xE00001 is refused. The declared size is what counts
    // there: 41 bytes with pffs_end 0xFFFFFFFF are refused although the file holds one flash byte.
    // The signature's low byte is ignored, so 0x50464901 loads while 0x50464800 does not.
    const Row rows[] = {
        // Refused by the header parser, in the order it checks.
        {"0 bytes at a real address", base, Outcome::refused, "", true},
        {"1 byte", cut(base, 1), Outcome::refused, parse + "blob too short to read header (1 < 40)\n"},
        {"39 bytes, no signature either", with32(0, 0, 39), Outcome::refused,
         parse + "blob too short to read header (39 < 40)\n"},
        {"signature 0", with32(0, 0), Outcome::refused, parse + "invalid PFI signature (got 0x00000000)\n"},
        {"signature all ones", with32(0, 0xFFFFFFFF), Outcome::refused,
         parse + "invalid PFI signature (got 0xFFFFFFFF)\n"},
        {"signature byte 1", with32(0, 0x504648FF), Outcome::refused,
         parse + "invalid PFI signature (got 0x504648FF)\n"},
        {"signature byte 2", with32(0, 0x50474900), Outcome::refused,
         parse + "invalid PFI signature (got 0x50474900)\n"},
        {"signature before offset and size", unordered, Outcome::refused,
         parse + "invalid PFI signature (got 0x50464800)\n"},
        {"offset before size", offset_and_size, Outcome::refused,
         parse + "offset_to_flash (0) < sizeof(PFIHEADER) (40)\n"},
        {"SYSTEMINFO.size 31", with16(8, 31), Outcome::refused,
         parse + "SYSTEMINFO.size mismatch (expected 32, got 31)\n"},
        {"SYSTEMINFO.size 33", with16(8, 33), Outcome::refused,
         parse + "SYSTEMINFO.size mismatch (expected 32, got 33)\n"},
        {"SYSTEMINFO.size 0xFFFF", with16(8, 0xFFFF), Outcome::refused,
         parse + "SYSTEMINFO.size mismatch (expected 32, got 65535)\n"},

        // Refused by the loader.
        {"40 bytes, flash at 41", with32(4, 41, 40), Outcome::refused,
         load + "pfi_load_blob: flash offset (41) past blob end (40)\n"},
        {"40 bytes, flash at 41, pffs_end below FLASH_BASE", past_and_below, Outcome::refused,
         load + "pfi_load_blob: SYSTEMINFO.pffs_end (0xBFFFFF) <= FLASH_BASE (0xC00000)\n"},
        {"41 bytes, flash at 41", with32(4, 41, 41), Outcome::refused,
         load + "pfi_load_blob: flash image is empty\n"},
        {"flash at the end of the file", with32(4, 0x80028), Outcome::refused,
         load + "pfi_load_blob: flash image is empty\n"},
        {"offset_to_flash 0x80000000", with32(4, 0x80000000), Outcome::refused,
         load + "pfi_load_blob: flash offset (2147483648) past blob end (524328)\n"},
        {"offset_to_flash 0xFFFFFFF0", with32(4, 0xFFFFFFF0), Outcome::refused,
         load + "pfi_load_blob: flash offset (4294967280) past blob end (524328)\n"},
        {"offset_to_flash 0xFFFFFFFF", with32(4, 0xFFFFFFFF), Outcome::refused,
         load + "pfi_load_blob: flash offset (4294967295) past blob end (524328)\n"},
        {"pffs_end 0", with32(36, 0), Outcome::refused,
         load + "pfi_load_blob: SYSTEMINFO.pffs_end (0x0) <= FLASH_BASE (0xC00000)\n"},
        {"pffs_end one byte past the 2 MiB device", with32(36, 0xE00001), Outcome::refused,
         load + "retro_load_game: flash size 0x200001 exceeds the 0x200000-byte flash device\n"},
        {"pffs_end 0xFFFFFFFE", with32(36, 0xFFFFFFFE), Outcome::refused,
         load + "retro_load_game: flash size 0xFF3FFFFE exceeds the 0x200000-byte flash device\n"},
        {"pffs_end 0xFFFFFFFF", with32(36, 0xFFFFFFFF), Outcome::refused,
         load + "retro_load_game: flash size 0xFF3FFFFF exceeds the 0x200000-byte flash device\n"},
        {"41 bytes, pffs_end 0xFFFFFFFF", with32(36, 0xFFFFFFFF, 41), Outcome::refused,
         load + "retro_load_game: flash size 0xFF3FFFFF exceeds the 0x200000-byte flash device\n"},

        // Loaded with a single flash byte: the reset vector is mostly erased flash.
        {"41 bytes", cut(base, 41), Outcome::faults, loaded(1)},
        {"flash at the last byte of the file", with32(4, 0x80027), Outcome::faults, loaded(1)},
        {"pffs_end one byte past FLASH_BASE", with32(36, 0xC00001), Outcome::faults, loaded(1)},

        // Loaded and running.
        {"pffs_end at the end of the 2 MiB device", with32(36, 0xE00000), Outcome::runs, loaded(0x80000)},
        {"signature low byte 0x01", with32(0, 0x50464901), Outcome::runs, loaded(0x80000)},
        {"signature low byte 0xFF", with32(0, 0x504649FF), Outcome::runs, loaded(0x80000)},
        {"versions all ones", versions, Outcome::runs, loaded(0x80000, 24000000, 0xFFFF, 0xFFFF)},
        {"sys_clock 0", with32(16, 0), Outcome::runs, loaded(0x80000, 0)},
        {"sys_clock 1", with32(16, 1), Outcome::runs, loaded(0x80000, 1)},
        {"sys_clock 0xFFFFFFFF", with32(16, 0xFFFFFFFF), Outcome::runs, loaded(0x80000, 0xFFFFFFFF)},
        {"sram 0 to 0xFFFFFFFF", sram(0, 0xFFFFFFFF), Outcome::runs, loaded(0x80000)},
        {"sram 0 to 0", sram(0, 0), Outcome::runs, loaded(0x80000)},
        {"sram 0xFFFFFFFF to 0xFFFFFFFF", sram(0xFFFFFFFF, 0xFFFFFFFF), Outcome::runs, loaded(0x80000)},
        {"sram 0xFFFFFFFF to 0", sram(0xFFFFFFFF, 0), Outcome::runs, loaded(0x80000)},
        {"sram 0x200000 to 0x300000", sram(0x200000, 0x300000), Outcome::runs, loaded(0x80000)},
        {"sram 0x7FFFFFFF to 0xFFFFFFFF", sram(0x7FFFFFFF, 0xFFFFFFFF), Outcome::runs, loaded(0x80000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        // The machine's constructor already caused environment calls; the refused rows need an
        // empty log to show that the load made none.
        m.fe.env_calls.clear();
        const retro_game_info info{nullptr, row.image.data(), row.empty_at_an_address ? 0 : row.image.size(),
                                   nullptr};
        testing::internal::CaptureStderr();
        const bool is_loaded = m.fe.core.load_game(&info);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.printed);
        EXPECT_EQ(is_loaded, row.outcome != Outcome::refused);

        if (row.outcome == Outcome::refused) {
            EXPECT_TRUE(m.fe.env_calls.empty());
            EXPECT_EQ(m.fe.core.get_memory_size(0), 0u);
            EXPECT_EQ(m.fe.core.get_memory_data(0), nullptr);
            // After a refusal, reset and run must act as if no image had ever been handed over: no
            // text, no picture, no sound.
            m.fe.core.reset();
            EXPECT_EQ(m.run(3), "");
            EXPECT_EQ(m.fe.video_calls, 0u);
            EXPECT_TRUE(m.fe.audio_batches.empty());
            continue;
        }

        // The expected save RAM is kept up to date by hand from here on: each mark is added when
        // the guest should have programmed it, and the whole is compared, so a stray write
        // anywhere is caught.
        std::vector<uint8_t> save = save_of(row.image);
        ASSERT_TRUE(m.save_ram() == save);
        const std::string printed = m.run(k_frames_before_second_mark);
        if (row.outcome == Outcome::runs) {
            EXPECT_EQ(printed, "");
            // The flash starts right after the header in every row that runs, which is why
            // k_pfi_header can serve as its place in the save.
            store16(&save[k_pfi_header + k_first_mark], 0x1111);
        } else {
            // The vector's low byte is the one flash byte loaded; erased flash is an undefined word.
            EXPECT_EQ(printed.rfind("\n--- FAULT [undef] at ", 0), 0u) << printed;
            // The reset vector is four bytes, low byte first. Only the first comes from the file
            // and the other three read as 0xFF, so a flash byte of 0x34 would give a PC of
            // 0xFFFFFF34. The word at byte 4 of the image says where that byte lies.
            EXPECT_EQ(dumped(printed, "PC"), 0xFFFFFF00u | row.image[load32(&row.image[4])]);
        }
        // For a faulting image nothing was added to save, so it must still equal what the load
        // built.
        EXPECT_TRUE(m.save_ram() == save);

        // Two more frames reach 16. A stopped CPU must not report its fault a second time.
        EXPECT_EQ(m.run(k_frames_after_second_mark - k_frames_before_second_mark), "");
        if (row.outcome == Outcome::runs) store16(&save[k_pfi_header + k_first_mark + 2], 0x2222);
        EXPECT_TRUE(m.save_ram() == save);
        // The count covers both runs and holds for faulting images too: the host still gets a
        // picture and an audio batch each frame when the CPU has stopped.
        EXPECT_EQ(m.fe.video_calls, unsigned{k_frames_after_second_mark});
        EXPECT_EQ(m.fe.last_frame.size(), std::size_t{128 * 88});
        EXPECT_EQ(m.fe.audio_batches, audio_frames(k_frames_after_second_mark));
    }
}

}  // namespace
}  // namespace vantle::test

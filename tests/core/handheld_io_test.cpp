// The handheld's face through the built core's C entry points: guests that draw through serial
// interface 3 and DMA channel 0, play sound blocks through DMA channel 1 and read the buttons through
// the ports and their key interrupts.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

constexpr std::array<uint16_t, 4> k_greys{0xFFFF, 0xAD55, 0x52AA, 0x0000};

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// One page of display data as the guest sends it: 88 controller columns of two bit planes.
uint8_t sent_byte(int page, int index) {
    return static_cast<uint8_t>(page * 37 + index * 11 + (index >> 3) * 5);
}

// ".byte" lines for a table of bytes.
std::string byte_table(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i % 16 == 0 ? "\n        .byte   " : ", ") + std::to_string(bytes[i]);
    }
    return text + "\n";
}

// Sends every page: in command mode the page address and column 0, then in data mode the page's first
// byte by hand and the other 175 through DMA channel 0, started by that byte. The controller reverses
// every byte it receives, commands included.
std::string lcd_guest() {
    std::vector<uint8_t> page_commands;
    std::vector<uint8_t> pattern;
    for (int page = 0; page < 16; ++page) {
        page_commands.push_back(reversed(static_cast<uint8_t>(0xB0 | page)));
        for (int index = 0; index < 176; ++index)
            pattern.push_back(sent_byte(page, index));
    }
    return R"(
        li      %r0, 0x0402D9           ; LCD line: bit 1 set for data
        li      %r3, 0x0401F5           ; serial interface 3 transmit
        li      %r4, 0x048220           ; DMA channel 0
        li      %r5, commands
        li      %r8, pattern
        ld.w    %r7, 16
page:   ld.w    %r1, 0
        ld.b    [%r0], %r1
        ld.ub   %r1, [%r5]
        ld.b    [%r3], %r1
        li      %r1, 0x08               ; column address 0: high part, then low part
        ld.b    [%r3], %r1
        ld.w    %r1, 0
        ld.b    [%r3], %r1
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r1, 175
        ld.h    [%r4], %r1
        ld.w    %r1, 0
        li      %r6, 0x048222
        ld.h    [%r6], %r1
        ld.w    %r2, %r8
        add     %r2, 1
        li      %r6, 0x048224
        ld.h    [%r6], %r2
        srl     %r2, 8
        srl     %r2, 8
        li      %r6, 0x048226
        ld.h    [%r6], %r2
        ld.w    %r1, 1
        li      %r6, 0x04822C
        ld.h    [%r6], %r1
        ld.ub   %r1, [%r8]
        ld.b    [%r3], %r1
        add     %r5, 1
        li      %r1, 176
        add     %r8, %r1
        sub     %r7, 1
        jrne    page
idle:   halt
        jp      idle
commands:)" +
           byte_table(page_commands) + "pattern:" + byte_table(pattern);
}

// The picture the controller shows for the pattern: pixel (x, y) comes from page p and bit i, with
// x = 127 - 8 × ((p + 6) mod 16) - i, the high plane at byte 2y and the low plane at 2y + 1.
std::vector<uint16_t> expected_picture() {
    std::vector<uint16_t> picture(128 * 88);
    for (int page = 0; page < 16; ++page) {
        for (int i = 0; i < 8; ++i) {
            const int x = 127 - 8 * ((page + 6) % 16) - i;
            for (int y = 0; y < 88; ++y) {
                const int high = (reversed(sent_byte(page, 2 * y)) >> i) & 1;
                const int low = (reversed(sent_byte(page, 2 * y + 1)) >> i) & 1;
                picture[static_cast<std::size_t>(y * 128 + x)] = k_greys[2 * high + low];
            }
        }
    }
    return picture;
}

TEST(HandheldIo, DmaBlocksThroughSerialInterface3DrawTheLcdPicture) {
    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(lcd_guest())));
    EXPECT_EQ(m.run(), "");
    ASSERT_EQ(m.fe.last_frame.size(), 128u * 88u);
    const std::vector<uint16_t> expected = expected_picture();
    std::array<int, 4> greys_seen{};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(m.fe.last_frame[i], expected[i]) << "pixel " << i % 128 << ", " << i / 128;
        for (std::size_t g = 0; g < k_greys.size(); ++g)
            greys_seen[g] += expected[i] == k_greys[g];
    }
    for (const int seen : greys_seen)
        EXPECT_GT(seen, 0);

    // Nothing is drawn any more: the same picture comes again.
    m.run();
    EXPECT_EQ(m.fe.last_frame, expected);
}

// Bytes sent by the CPU alone reach display memory, but the picture changes only when a DMA block ends.
TEST(HandheldIo, PictureWaitsForTheEndOfADmaBlock) {
    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(R"(
        li      %r0, 0x0402D9
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r3, 0x0401F5
        li      %r1, 0xFF               ; page 0, column 0, both planes: black
        ld.b    [%r3], %r1
        ld.b    [%r3], %r1
wait:   halt
        jp      wait
)")));
    m.run(3);
    EXPECT_EQ(m.fe.last_frame, std::vector<uint16_t>(128 * 88, 0xFFFF));
}

// A block of 320 duty values around the default period of 750, restarted by the block-end interrupt
// each time it ends: the host hears exactly those samples, back to back, 32000 a second.
TEST(HandheldIo, SoundBlocksPlayBackToBackAtTheirDuration) {
    const std::array<int, 8> duties{750, 375, 1125, 0, 900, 600, 2000, 751};
    const std::array<int16_t, 8> samples{0, -32768, 32767, -32768, 13107, -13107, 32767, 87};
    std::vector<uint8_t> block;
    for (int i = 0; i < 320; ++i) {
        const auto duty = static_cast<uint16_t>(duties[i % duties.size()]);
        block.push_back(static_cast<uint8_t>(duty));
        block.push_back(static_cast<uint8_t>(duty >> 8));
    }
    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(R"(
        li      %r0, 0x45C              ; vector 23: DMA channel 1 end
        li      %r1, again
        ld.w    [%r0], %r1
        li      %r0, 0x040271           ; enable source 7; its level comes with the interrupt
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r14, 0x040281
        li      %r4, 0x048230           ; DMA channel 1
        li      %r1, 320
        ld.h    [%r4], %r1
        li      %r2, block
        li      %r6, 0x048234
        ld.h    [%r6], %r2
        srl     %r2, 8
        srl     %r2, 8
        li      %r6, 0x048236
        ld.h    [%r6], %r2
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
        ld.w    %r1, 1
        li      %r6, 0x04823C
        ld.h    [%r6], %r1
wait:   halt
        jp      wait
again:  ld.w    %r13, 0                 ; acknowledge (direct-write flags after a load), restart
        ld.b    [%r14], %r13
        li      %r13, 320
        ld.h    [%r4], %r13
        ld.w    %r13, 1
        li      %r12, 0x04823C
        ld.h    [%r12], %r13
        reti
        .align  2
block:)" + byte_table(block))));
    m.run(60);
    ASSERT_EQ(m.fe.audio.size(), 2u * 32000u);
    // The first block starts in the first frame, a few cycles in; from then on the queue never runs dry.
    for (std::size_t i = 0; i < 32000; ++i) {
        const int16_t left = m.fe.audio[2 * i];
        ASSERT_EQ(left, m.fe.audio[2 * i + 1]) << i;
        ASSERT_EQ(left, samples[i % samples.size()]) << i;
    }
}

TEST(HandheldIo, ButtonsReachTheGuestThroughTheKeyInterrupts) {
    struct Row {
        const char* name;
        unsigned button;
        bool swap;
        uint16_t seen_by_key0;  // 0xFFFF: never raised
        uint16_t seen_by_key1;
    };
    const Row rows[] = {
        {"A", k_joypad_a, false, 0xDF, 0xFFFF},
        {"B", k_joypad_b, false, 0xFFFF, 0xEF},
        {"A swapped", k_joypad_a, true, 0xFFFF, 0xEF},
        {"start", k_joypad_start, false, 0xFFFF, 0xFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        if (row.swap) m.fe.variables["vantle_swap_ab"] = "on";
        ASSERT_TRUE(m.load(guest_image(k_key_watcher)));
        m.run(2);
        m.fe.joypad[row.button] = 1;
        EXPECT_EQ(m.run(2), "");
        m.fe.joypad.clear();
        m.run(2);
        EXPECT_EQ(m.flash_half(0x10000), row.seen_by_key0);
        EXPECT_EQ(m.flash_half(0x10002), row.seen_by_key1);
    }
}

}  // namespace
}  // namespace vantle::test

// The running machine through the built core's C entry points: guest programs written for the purpose
// report through the flash (which the save RAM mirrors) or through a CPU fault's register dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// Stops the CPU at `bad` with every register showing its own number.
constexpr const char* k_undefined_word = R"(
        li      %r0, 0xA0000000
        li      %r1, 0xA1000001
        li      %r2, 0xA2000002
        li      %r3, 0xA3000003
        li      %r4, 0xA4000004
        li      %r5, 0xA5000005
        li      %r6, 0xA6000006
        li      %r7, 0xA7000007
        li      %r8, 0xA8000008
        li      %r9, 0xA9000009
        li      %r10, 0xAA00000A
        li      %r11, 0xAB00000B
        li      %r12, 0xAC00000C
        li      %r13, 0xAD00000D
        li      %r14, 0xAE00000E
        li      %r15, 0xAF00000F
bad:    .half   0x00C0
)";

TEST(Machine, BootsFromTheResetVector) {
    // The prelude at 0xC00100 falls into code that programs 0x0BAD; the reset vector skips it.
    const std::vector<uint8_t> image = guest_image(R"(
        li      %r12, 0xC10000
        li      %r13, 0x0BAD
        call    program_half
        jp      idle
entry:  li      %r0, 0x2000
        ld.w    %sp, %r0
        li      %r12, 0xC10000
        li      %r13, 0x1234
        call    program_half
idle:   halt
        jp      idle
)");
    GuestMachine m;
    ASSERT_TRUE(m.load(image));
    EXPECT_EQ(m.flash_half(0x10000), 0xFFFF);
    EXPECT_EQ(m.run(), "");
    EXPECT_EQ(m.flash_half(0x10000), 0x1234);
}

TEST(Machine, UndefinedWordStopsTheCpuWithARegisterDump) {
    const AsmProgram program = guest_program(k_undefined_word);
    const uint32_t bad = program.labels.at("bad");
    GuestMachine m;
    ASSERT_TRUE(m.load(build_pfi(program, {})));
    const std::string expected = format(
        "\n--- FAULT [undef] at 0x{:06X}:   0x{:06X}: 00C0  <undef> ---\n"
        "Registers:\n"
        "  R 0=A0000000  R 1=A1000001  R 2=A2000002  R 3=A3000003\n"
        "  R 4=A4000004  R 5=A5000005  R 6=A6000006  R 7=A7000007\n"
        "  R 8=A8000008  R 9=A9000009  R10=AA00000A  R11=AB00000B\n"
        "  R12=AC00000C  R13=AD00000D  R14=AE00000E  R15=AF00000F\n"
        "   PC={:08X}   SP=00002000  PSR=00000000\n"
        "  ALR=00000000  AHR=00000000\n"
        "---\n\n",
        bad, bad, bad);
    EXPECT_EQ(m.run(), expected);

    // Stopped until reset: nothing more runs or prints, the picture keeps coming and the audio is silence.
    const std::vector<uint8_t> save = m.save_ram();
    m.fe.audio.clear();
    EXPECT_EQ(m.run(3), "");
    EXPECT_EQ(m.fe.video_calls, 4u);
    EXPECT_EQ(m.fe.audio.size(), 2u * (533 + 534 + 533));
    EXPECT_TRUE(std::all_of(m.fe.audio.begin(), m.fe.audio.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(m.save_ram(), save);

    // A reset starts it again from the vector.
    m.fe.core.reset();
    EXPECT_EQ(m.run(), expected);
}

TEST(Machine, ResetRestartsFromTheVectorKeepingMemoryAndFlash) {
    // Counts its boots in internal RAM and logs each boot's count in the next flash halfword.
    const std::vector<uint8_t> image = guest_image(R"(
        li      %r1, 0x1800
        ld.w    %r2, [%r1]
        add     %r2, 1
        ld.w    [%r1], %r2
        ld.w    %r3, %r2
        sub     %r3, 1
        sll     %r3, 1
        li      %r12, 0xC10000
        add     %r12, %r3
        ld.w    %r13, %r2
        call    program_half
)" + std::string(k_idle_loop));
    GuestMachine m;
    ASSERT_TRUE(m.load(image));
    m.run();
    for (int boot = 0; boot < 2; ++boot) {
        m.fe.core.reset();
        m.run();
    }
    EXPECT_EQ(m.flash_half(0x10000), 1);
    EXPECT_EQ(m.flash_half(0x10002), 2);
    EXPECT_EQ(m.flash_half(0x10004), 3);
    EXPECT_EQ(m.flash_half(0x10006), 0xFFFF);
}

TEST(Machine, SaveRamFollowsOnlyTheSectorsTheGuestWrote) {
    // The guest waits out the first frame (600,000 cycles) before it touches the flash.
    std::vector<uint8_t> image = guest_image(R"(
        li      %r2, 100000
wait:   sub     %r2, 1
        jrne    wait
        li      %r12, 0xC03010
        li      %r13, 0x5678
        call    program_half
        li      %r12, 0xC05000
        call    erase_sector
)" + std::string(k_idle_loop));
    std::fill_n(image.begin() + k_pfi_header + 0x5000, 0x1000, uint8_t{0xA5});
    GuestMachine m;
    ASSERT_TRUE(m.load(image));
    ASSERT_EQ(m.save_ram(), image);
    m.run();
    ASSERT_EQ(m.save_ram(), image);

    // A marker the front end leaves in the save RAM stays as long as the guest leaves its sector alone.
    m.save_ram_data()[k_pfi_header + 0x7000] = 0x42;
    m.run(2);
    std::vector<uint8_t> expected = image;
    expected[k_pfi_header + 0x7000] = 0x42;
    expected[k_pfi_header + 0x3010] = 0x78;
    expected[k_pfi_header + 0x3011] = 0x56;
    std::fill_n(expected.begin() + k_pfi_header + 0x5000, 0x1000, uint8_t{0xFF});
    EXPECT_EQ(m.save_ram(), expected);
}

// A save image that fails the header test is not applied, and the save RAM becomes the image's again:
// left in place, the next load would ignore it too and drop what the guest writes meanwhile.
TEST(Machine, IgnoredSaveImageGivesWayToTheImage) {
    const std::vector<uint8_t> image = guest_image(R"(
        li      %r12, 0xC03010
        li      %r13, 0x5678
        call    program_half
)" + std::string(k_idle_loop));
    GuestMachine m;
    ASSERT_TRUE(m.load(image));
    std::fill_n(m.save_ram_data(), m.save_ram().size(), uint8_t{0});
    m.run();
    std::vector<uint8_t> expected = image;
    expected[k_pfi_header + 0x3010] = 0x78;
    expected[k_pfi_header + 0x3011] = 0x56;
    EXPECT_EQ(m.save_ram(), expected);
}

TEST(Machine, HostSaveImageReplacesTheFlashBeforeTheFirstFrame) {
    struct Row {
        const char* name;
        bool write_value;
        std::optional<std::pair<std::size_t, uint8_t>> header_byte;
        bool zero_everything;
        uint32_t expected;
    };
    const Row rows[] = {
        {"untouched", false, std::nullopt, false, 0x11223344},
        {"new flash word", true, std::nullopt, false, 0xCAFEF00D},
        {"signature byte 0 is not checked", true, std::pair<std::size_t, uint8_t>{0, 0x7A}, false,
         0xCAFEF00D},
        {"signature byte 2 wrong", true, std::pair<std::size_t, uint8_t>{2, 0x47}, false, 0x11223344},
        {"SYSTEMINFO.size 33", true, std::pair<std::size_t, uint8_t>{8, 33}, false, 0x11223344},
        {"all zeros", false, std::nullopt, true, 0x11223344},
    };
    const AsmProgram program = guest_program(R"(
        li      %r0, 0xC20000
        ld.w    %r1, [%r0]
        .half   0x00C0
)");
    std::vector<uint8_t> image = build_pfi(program, {});
    store32(&image[k_pfi_header + 0x20000], 0x11223344);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        ASSERT_TRUE(m.load(image));
        uint8_t* save = m.save_ram_data();
        if (row.zero_everything) std::fill_n(save, image.size(), uint8_t{0});
        if (row.write_value) {
            std::vector<uint8_t> bytes(4);
            store32(&bytes[0], 0xCAFEF00D);
            std::copy(bytes.begin(), bytes.end(), save + k_pfi_header + 0x20000);
        }
        if (row.header_byte) save[row.header_byte->first] = row.header_byte->second;
        EXPECT_EQ(dumped(m.run(), "R1"), row.expected);

        // Applied once: what the host writes later reaches the flash only with the next load.
        std::fill_n(save + k_pfi_header + 0x20000, 4, uint8_t{0});
        m.fe.core.reset();
        EXPECT_EQ(dumped(m.run(), "R1"), row.expected);
    }
}

TEST(Machine, EveryFrameHandsOverOnePictureAndItsShareOfAudio) {
    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(k_idle_loop)));
    m.run(6);
    EXPECT_EQ(m.fe.video_calls, 6u);
    EXPECT_EQ(m.fe.last_width, 128u);
    EXPECT_EQ(m.fe.last_height, 88u);
    EXPECT_EQ(m.fe.last_pitch, 256u);
    // No LCD picture has arrived: every pixel is grey level 0, white.
    EXPECT_EQ(m.fe.last_frame, std::vector<uint16_t>(128 * 88, 0xFFFF));
    EXPECT_EQ(m.fe.audio_batches, (std::vector<std::size_t>{533, 533, 534, 533, 533, 534}));
    EXPECT_TRUE(std::all_of(m.fe.audio.begin(), m.fe.audio.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(m.fe.single_samples, 0u);

    // A frame without the audio callback takes no audio and leaves the fraction where it was.
    m.fe.core.set_audio_sample_batch(nullptr);
    m.fe.core.set_video_refresh(nullptr);
    m.run();
    m.fe.set_callbacks();
    m.run(3);
    EXPECT_EQ(m.fe.audio_batches, (std::vector<std::size_t>{533, 533, 534, 533, 533, 534, 533, 533, 534}));
    EXPECT_EQ(m.fe.video_calls, 9u);
}

TEST(Machine, PollsAndQueriesTheJoypadOncePerFrame) {
    using Queries = std::vector<InputQuery>;
    const auto joypad = [](std::vector<unsigned> ids) {
        Queries queries;
        for (const unsigned id : ids)
            queries.push_back({0, 1, 0, id});
        return queries;
    };
    const Queries standard = joypad({7, 6, 5, 4, 0, 8, 2, 3});
    const Queries swapped = joypad({7, 6, 5, 4, 8, 0, 2, 3});

    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(k_idle_loop)));
    m.run();
    EXPECT_EQ(m.fe.polls, 1u);
    EXPECT_EQ(m.fe.input_queries, standard);

    m.fe.variables["vantle_swap_ab"] = "on";
    m.fe.variables_updated = true;
    m.fe.input_queries.clear();
    m.run();
    EXPECT_EQ(m.fe.polls, 2u);
    EXPECT_EQ(m.fe.input_queries, swapped);
}

TEST(Machine, ReadsTheOptionsAfterTheLoadAndWhenTheFrontEndReportsAChange) {
    GuestMachine m;
    m.fe.env_calls.clear();
    ASSERT_TRUE(m.load(guest_image(k_idle_loop)));
    ASSERT_EQ(m.fe.env_commands(), (std::vector<unsigned>{11, 15, 15}));
    const auto* descriptors = static_cast<const retro_input_descriptor*>(m.fe.env_calls[0].data);
    EXPECT_STREQ(descriptors[0].description, "D-Pad Up");
    EXPECT_STREQ(descriptors[7].description, "Select");
    EXPECT_EQ(descriptors[8].description, nullptr);
    EXPECT_EQ(m.fe.env_calls[1].key, "vantle_swap_ab");
    EXPECT_EQ(m.fe.env_calls[2].key, "vantle_tick_burst");

    m.fe.env_calls.clear();
    m.run(2);
    EXPECT_EQ(m.fe.env_commands(), (std::vector<unsigned>{17, 17}));
    EXPECT_EQ(m.fe.env_calls[0].initial, 0);

    m.fe.env_calls.clear();
    m.fe.variables_updated = true;
    m.run();
    EXPECT_EQ(m.fe.env_commands(), (std::vector<unsigned>{17, 15, 15}));
}

// The example guest's timer raises one interrupt per peripheral service during its quarter second
// (6,000,000 cycles), so the tick burst in force shows in the record it programs into flash. Nothing is
// due at the load's first service, so the second comes a long burst (four bursts) later: three services
// fewer than the burst alone would give.
TEST(Machine, TickBurstSpacesThePeripheralServices) {
    const std::string source = source_file("tests/fixtures/boot_log.s") + source_file("examples/sst39vf.s");
    const std::vector<uint8_t> image = build_pfi(assemble(source, k_guest_origin), {});
    constexpr uint32_t k_record = 0x7F000;

    struct Row {
        const char* value;
        bool after_load;  // set through a reported change instead of before the load
        int burst;        // in force
    };
    const Row rows[] = {
        {"4000", false, 4000},  {"4000", true, 4000}, {"2000", false, 2000},
        {"16000", true, 16000}, {"8000", true, 8000}, {"499", false, 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        GuestMachine m;
        if (!row.after_load) m.fe.variables["vantle_tick_burst"] = row.value;
        EXPECT_TRUE(m.load(image));
        if (row.after_load) {
            m.fe.variables["vantle_tick_burst"] = row.value;
            m.fe.variables_updated = true;
        }
        m.run(20);
        EXPECT_EQ(m.flash_half(k_record), 1);
        EXPECT_NEAR(m.flash_half(k_record + 2), 6000000 / row.burst - 3, 1);
    }
}

TEST(Machine, KeepsRunningThroughRetroArchsEnvironmentSwaps) {
    GuestMachine m;
    ASSERT_TRUE(m.load(guest_image(R"(
        li      %r12, 0xC10000
        li      %r13, 0x1234
        call    program_half
)" + std::string(k_idle_loop))));
    // RetroArch re-reads the core's info after the load: first a callback that refuses everything...
    m.fe.core.set_environment(&TestFrontEnd::refusing_environment);
    m.run();
    // ...then its own again, whose commands it ignores during that call.
    m.fe.env_calls.clear();
    m.fe.set_environment();
    EXPECT_EQ(m.fe.env_commands(), (std::vector<unsigned>{52, 67}));
    m.run(2);
    EXPECT_EQ(m.fe.video_calls, 3u);
    EXPECT_EQ(m.fe.env_commands(), (std::vector<unsigned>{52, 67, 17, 17}));
    EXPECT_EQ(m.flash_half(0x10000), 0x1234);
}

}  // namespace
}  // namespace vantle::test

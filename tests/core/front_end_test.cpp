/*
 * Drives the core's libretro entry points through a front end that answers the core's calls and
 * records them, and checks what the core reports, asks for and refuses while no game is loaded.
 * Each test builds its own front end, performs the calls in the order under test, and then
 * compares the recorded log, often clearing it first so that only the step of interest remains.
 * Command numbers in the expected logs are libretro environment commands: 10 sets the pixel
 * format, 52 asks for the core options version and 67 hands over version 2 options.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/host_io.h"
#include "support/test_front_end.h"

namespace vantle::test {
namespace {

using Commands = std::vector<unsigned>;

// One option as the front end must receive it. Each entry of values pairs the stored value with
// its label; the null entry that ends the core's own array is not listed here.
struct ExpectedOption {
    const char* key;
    const char* desc;
    const char* info;
    std::vector<std::pair<std::string, std::string>> values;
    const char* default_value;
};

// The order matters, because the test walks this list and the core's definitions side by side.
// Text is compared exactly, so double spaces count, and the \x escapes give non-ASCII characters
// as explicit UTF-8 bytes.
const std::vector<ExpectedOption> k_expected_options = {
    {"vantle_swap_ab",
     "Swap A/B Buttons",
     "Swap the mapping between RetroArch's A/B buttons and the P/ECE A/B buttons.  Off (default): A=P/ECE A, "
     "B=P/ECE B (RetroArch standard).  On: A=P/ECE B, B=P/ECE A.",
     {{"off", "Off (RetroArch standard)"}, {"on", "On (Swapped)"}},
     "off"},
    {"vantle_tick_burst",
     "Timer Tick Granularity",
     "How often emulated peripheral timers and interrupts are serviced, in CPU cycles.  Larger values reduce "
     "per-frame overhead (raise the frame rate) but deliver interrupts more coarsely \xE2\x80\x94 set too "
     "large, "
     "audio goes silent.  4000 (default) runs at roughly real P/ECE speed with clean audio; lower for finer "
     "timing, raise it for more headroom, then back off if audio breaks.",
     {{"2000", "2000 (accurate, slightly fast)"},
      {"3000", "3000"},
      {"4000", "4000 (default, \xE2\x89\x88 real P/ECE)"},
      {"6000", "6000"},
      {"8000", "8000"},
      {"12000", "12000"},
      {"16000", "16000 (fast, coarse)"}},
     "4000"},
};

TEST(FrontEnd, ReportsApiVersionAndSystemInfoBeforeInit) {
    TestFrontEnd fe;
    EXPECT_EQ(fe.core.api_version(), 1u);

    // The fields start out with wrong values, so a check below passes only if the core really
    // wrote that field.
    retro_system_info info{"x", "x", "x", true, true};
    fe.core.get_system_info(&info);
    EXPECT_STREQ(info.library_name, "vantle-emu");
    EXPECT_STREQ(info.valid_extensions, "pfi");
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_FALSE(info.block_extract);
    EXPECT_TRUE(fe.env_calls.empty());
}

// The version is the build's; the core-information file and the README have it written out, and must say
// the same.
TEST(FrontEnd, ReportsTheVersionTheInfoFileAndTheReadmeGive) {
    TestFrontEnd fe;
    retro_system_info info{};
    fe.core.get_system_info(&info);
    ASSERT_NE(info.library_version, nullptr);
    const std::string source = VANTLE_SOURCE_DIR;
    std::smatch match;
    // The text needs a named string that lives on, because match holds iterators into it and not a
    // copy; the same goes for readme below.
    const std::string info_file = read_text(source + "/vantle_libretro.info");
    // The newlines at both ends tie the match to a whole line, so a longer key that merely ends in
    // display_version cannot match.
    ASSERT_TRUE(std::regex_search(info_file, match, std::regex("\ndisplay_version = \"([^\"]*)\"\n")));
    EXPECT_EQ(match[1], info.library_version);
    const std::string readme = read_text(source + "/README.md");
    ASSERT_TRUE(std::regex_search(readme, match, std::regex("`vantle-emu`, version `([^`]*)`")));
    EXPECT_EQ(match[1], info.library_version);
}

TEST(FrontEnd, ReportsGeometryAndTiming) {
    TestFrontEnd fe;
    retro_system_av_info av{};
    // A frame rate that can't be right shows that the core fills in the timing and does not leave
    // it alone.
    av.timing.fps = -1.0;
    fe.core.get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 128u);
    EXPECT_EQ(av.geometry.base_height, 88u);
    EXPECT_EQ(av.geometry.max_width, 128u);
    EXPECT_EQ(av.geometry.max_height, 88u);
    // The nearest float to 16/11: both neighbours must lie farther from the exact ratio.
    const double exact = 16.0 / 11.0;
    // Kept as a float so that nextafter steps by one float, towards 2 for the neighbour above and
    // towards 1 for the one below. The distances are then taken in double, where the difference
    // from 16/11 is not rounded away.
    const float ratio = av.geometry.aspect_ratio;
    EXPECT_LT(std::fabs(ratio - exact), std::fabs(std::nextafter(ratio, 2.0f) - exact));
    EXPECT_LT(std::fabs(ratio - exact), std::fabs(std::nextafter(ratio, 1.0f) - exact));
    EXPECT_EQ(av.timing.fps, 60.0);
    EXPECT_EQ(av.timing.sample_rate, 32000.0);
}

TEST(FrontEnd, InitAsksForRgb565WhetherOrNotTheFrontEndAgrees) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        TestFrontEnd fe;
        fe.pixel_format_answer = accepted;
        fe.set_environment();
        // Drops the option commands that set_environment caused, so the log holds only what init
        // asks for.
        fe.env_calls.clear();
        fe.core.init();
        ASSERT_EQ(fe.env_commands(), Commands{10});
        // Pixel format 2 is RGB565 in libretro.
        EXPECT_EQ(fe.env_calls[0].initial, 2);
        fe.core.deinit();
    }
}

TEST(FrontEnd, InitWithoutEnvironmentIssuesNothing) {
    TestFrontEnd fe;
    // With no callback set yet, init has nobody to ask for a pixel format. The request is not made
    // up for later either: once the environment arrives, the log shows the option commands 52 and
    // 67 but no 10.
    fe.core.init();
    fe.set_environment();
    EXPECT_EQ(fe.env_commands(), (Commands{52, 67}));
    fe.core.deinit();
}

TEST(FrontEnd, DeclaresBothOptionsByteForByte) {
    TestFrontEnd fe;
    fe.set_environment();
    // Must stop the test on a mismatch, since the lines below index both entries of the log.
    ASSERT_EQ(fe.env_commands(), (Commands{52, 67}));
    EXPECT_EQ(fe.env_calls[0].initial, 0);

    // The tables are read after set_environment has returned, so the core has to keep them alive
    // beyond the call.
    const auto* options = static_cast<const retro_core_options_v2*>(fe.env_calls[1].data);
    EXPECT_EQ(options->categories, nullptr);
    const retro_core_option_v2_definition* def = options->definitions;
    for (const ExpectedOption& want : k_expected_options) {
        SCOPED_TRACE(want.key);
        EXPECT_STREQ(def->key, want.key);
        EXPECT_STREQ(def->desc, want.desc);
        EXPECT_STREQ(def->info, want.info);
        EXPECT_EQ(def->desc_categorized, nullptr);
        EXPECT_EQ(def->info_categorized, nullptr);
        EXPECT_EQ(def->category_key, nullptr);
        std::size_t i = 0;
        for (; i < want.values.size(); ++i) {
            // The null checks assert because the comparisons after them build on a C string, and
            // comparing a null pointer with a std::string is undefined.
            ASSERT_NE(def->values[i].value, nullptr);
            EXPECT_EQ(def->values[i].value, want.values[i].first);
            ASSERT_NE(def->values[i].label, nullptr);
            EXPECT_EQ(def->values[i].label, want.values[i].second);
        }
        // The loop leaves i at the number of expected values, 2 for the first option, so this slot
        // must be the null entry that ends the list. A surplus value in the core would show up
        // here.
        EXPECT_EQ(def->values[i].value, nullptr);
        EXPECT_EQ(def->values[i].label, nullptr);
        EXPECT_STREQ(def->default_value, want.default_value);
        ++def;
    }
    // def has moved past the last expected option and must now be at the all-null definition that
    // ends the array; a third option would fail here.
    EXPECT_EQ(def->key, nullptr);
    EXPECT_EQ(def->desc, nullptr);
    EXPECT_EQ(def->info, nullptr);
    EXPECT_EQ(def->default_value, nullptr);
    for (const retro_core_option_value& value : def->values) {
        EXPECT_EQ(value.value, nullptr);
        EXPECT_EQ(value.label, nullptr);
    }
}

TEST(FrontEnd, DeclaresOptionsOnlyToVersionTwoOrLater) {
    struct Row {
        bool answer;
        unsigned version;
        Commands expected;
    };
    // Command 67 may follow only if the query succeeded and gave at least 2. The first row has
    // version 2 but a refused query, so the answer itself must be honoured and not just the
    // number.
    const Row rows[] = {
        {false, 2, {52}}, {true, 0, {52}}, {true, 1, {52}}, {true, 2, {52, 67}}, {true, 3, {52, 67}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.answer << " " << row.version);
        TestFrontEnd fe;
        fe.options_version_answer = row.answer;
        fe.options_version = row.version;
        fe.set_environment();
        EXPECT_EQ(fe.env_commands(), row.expected);
    }
}

TEST(FrontEnd, SurvivesEnvironmentSwapsAfterInit) {
    // RetroArch re-reads the core's info after a load, handing over a refusing stand-in and then the real
    // callback again.
    TestFrontEnd fe;
    fe.set_environment();
    fe.core.init();
    fe.env_calls.clear();
    // The refusing callback comes in while the core is already initialised. The log afterwards
    // holds a single 52 and 67 pair, so the options are declared afresh to the real callback and
    // the pixel format is not requested again.
    fe.core.set_environment(&TestFrontEnd::refusing_environment);
    fe.set_environment();
    EXPECT_EQ(fe.env_commands(), (Commands{52, 67}));
    fe.core.deinit();
}

TEST(FrontEnd, ExposesNoMemoryWithoutAGame) {
    TestFrontEnd fe;
    // Run after every stage of the core's life, from before the environment is set until after
    // deinit, for memory ids 0 to 3.
    const auto expect_none = [&] {
        for (unsigned id = 0; id <= 3; ++id) {
            SCOPED_TRACE(id);
            EXPECT_EQ(fe.core.get_memory_data(id), nullptr);
            EXPECT_EQ(fe.core.get_memory_size(id), 0u);
        }
    };
    expect_none();
    fe.set_environment();
    fe.set_callbacks();
    fe.core.init();
    expect_none();
    testing::internal::CaptureStderr();
    // 64 zero bytes are more than the 40-byte header, so the parser gets past its length check and
    // complains about the signature.
    EXPECT_FALSE(fe.load_game(std::vector<uint8_t>(64, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vantle_libretro: PFI header parse failed: pfi_blob: invalid PFI signature (got 0x00000000)\n");
    expect_none();
    // Unloading after a failed load has nothing to release and must still be harmless.
    fe.core.unload_game();
    expect_none();
    fe.core.deinit();
    expect_none();
}

TEST(FrontEnd, RefusesLoadsItCannotHonour) {
    TestFrontEnd fe;
    fe.set_environment();
    fe.set_callbacks();
    fe.core.init();
    fe.env_calls.clear();
    const std::vector<uint8_t> image(0x100, 0xFF);
    // One has an address but no bytes, the other a size of 256 but no address; either alone must
    // be enough for a refusal.
    const retro_game_info empty{nullptr, image.data(), 0, nullptr};
    const retro_game_info no_data{"game.pfi", nullptr, image.size(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fe.core.load_game(nullptr));
    EXPECT_FALSE(fe.core.load_game(&empty));
    EXPECT_FALSE(fe.core.load_game(&no_data));
    EXPECT_FALSE(fe.load_game(image));
    EXPECT_FALSE(fe.core.load_game_special(1, &no_data, 1));
    EXPECT_FALSE(fe.core.load_game_special(0, nullptr, 0));
    // Only the image that reached the header parser says why it was refused.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vantle_libretro: PFI header parse failed: pfi_blob: invalid PFI signature (got 0xFFFFFFFF)\n");
    EXPECT_TRUE(fe.env_calls.empty());
    fe.core.deinit();
}

TEST(FrontEnd, HasNoSaveStatesCheatsOrRegionOtherThanNtsc) {
    TestFrontEnd fe;
    fe.set_environment();
    fe.set_callbacks();
    fe.core.init();
    fe.env_calls.clear();
    // The fill pattern would betray a refused serialize that still wrote into the buffer.
    std::vector<uint8_t> buffer(64, 0xA5);
    EXPECT_EQ(fe.core.serialize_size(), 0u);
    EXPECT_FALSE(fe.core.serialize(buffer.data(), buffer.size()));
    EXPECT_FALSE(fe.core.unserialize(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xA5));
    fe.core.cheat_reset();
    fe.core.cheat_set(0, true, "C00000:FF");
    fe.core.set_controller_port_device(0, 1);
    // Region 0 is NTSC in libretro.
    EXPECT_EQ(fe.core.get_region(), 0u);
    EXPECT_TRUE(fe.env_calls.empty());
    fe.core.deinit();
}

TEST(FrontEnd, RunAndResetWithoutAGameTouchNoCallback) {
    TestFrontEnd fe;
    fe.set_environment();
    fe.set_callbacks();
    fe.core.init();
    // A held button (id 8 is A) and a pending option change give the core something to pick up, so
    // the empty logs below show that it did not even look.
    fe.joypad[8] = 1;
    fe.variables_updated = true;
    fe.env_calls.clear();
    for (int frame = 0; frame < 3; ++frame)
        fe.core.run();
    fe.core.reset();
    fe.core.run();
    EXPECT_TRUE(fe.env_calls.empty());
    EXPECT_EQ(fe.polls, 0u);
    EXPECT_TRUE(fe.input_queries.empty());
    EXPECT_EQ(fe.video_calls, 0u);
    EXPECT_TRUE(fe.audio_batches.empty());
    EXPECT_EQ(fe.single_samples, 0u);
    fe.core.deinit();
}

}  // namespace
}  // namespace vantle::test

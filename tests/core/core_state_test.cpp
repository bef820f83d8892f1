/*
 * Follows a CoreState through its life: its defaults, what a successful load installs, what
 * tear_down drops, and that a failed load replaces nothing. The tests call load_game with small
 * in-memory guest images through load_quietly, then compare the state's fields with the machine it
 * owns.
 */
#include "core/core_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/guest_image.h"

namespace vantle {
namespace {

// Gives the tear-down test a callback address that differs from the null default.
bool accept_all(unsigned, void*) {
    return true;
}

// Loads `image` as retro_load_game does; what the loader prints is dropped.
bool load_quietly(CoreState& state, const std::vector<uint8_t>& image) {
    // There is no path, only a pointer into `image`, which must therefore outlive the load_game
    // call.
    const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
    ::testing::internal::CaptureStderr();
    const bool loaded = load_game(state, &info);
    ::testing::internal::GetCapturedStderr();
    return loaded;
}

TEST(CoreState, StartsWithTheOptionDefaultsAndNoMachine) {
    const CoreState state;
    EXPECT_FALSE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 4000u);
    EXPECT_TRUE(state.save_image.empty());
    EXPECT_EQ(state.environ_cb, nullptr);
    EXPECT_FALSE(state.machine);
}

TEST(CoreState, LoadBuildsTheSaveImageToApplyOnce) {
    CoreState state;
    // Set before the load, because the machine is expected to pick it up there; 8000 differs from
    // the default 4000, so a machine that ignored the option would show.
    state.tick_burst = 8000;
    ASSERT_TRUE(load_quietly(state, test::guest_image(test::k_idle_loop)));
    ASSERT_TRUE(state.machine);
    EXPECT_EQ(state.save_image, state.machine->save_image());
    EXPECT_TRUE(state.save_apply_pending);
    EXPECT_EQ(state.machine->tick_burst(), 8000u);
}

TEST(CoreState, TearDownDropsTheMachineAndSaveImageAndKeepsOptionsAndCallbacks) {
    CoreState state;
    ASSERT_TRUE(load_quietly(state, test::guest_image(test::k_idle_loop)));
    // All three settings are moved off their defaults, so a tear_down that reset them could not
    // pass.
    state.environ_cb = &accept_all;
    state.swap_ab = true;
    state.tick_burst = 8000;
    state.tear_down();
    EXPECT_FALSE(state.machine);
    EXPECT_TRUE(state.save_image.empty());
    EXPECT_FALSE(state.save_apply_pending);
    EXPECT_EQ(state.environ_cb, &accept_all);
    EXPECT_TRUE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 8000u);
}

TEST(CoreState, FailedLoadLeavesTheInstalledMachineAndSaveImageAsTheyWere) {
    std::vector<uint8_t> no_flash = test::guest_image(test::k_idle_loop);
    // Only the four bytes from offset 36 change, so the rest of the image stays one that loads.
    store32(&no_flash[36], 0xC00000);
    std::vector<uint8_t> huge_flash = test::guest_image(test::k_idle_loop);
    store32(&huge_flash[36], 0xFFFFFFFF);
    // The first image has 39 bytes, one too few to hold the whole word at offset 36.
    const std::vector<std::vector<uint8_t>> failing = {std::vector<uint8_t>(39, 0xFF), huge_flash, no_flash};
    for (const std::vector<uint8_t>& image : failing) {
        // Each image fails twice: on an empty state, which must stay empty, and again once a good
        // image is installed.
        CoreState state;
        ASSERT_FALSE(load_quietly(state, image));
        EXPECT_FALSE(state.machine);
        EXPECT_TRUE(state.save_image.empty());

        ASSERT_TRUE(load_quietly(state, test::guest_image(test::k_idle_loop)));
        // Addresses are kept rather than contents, so a rebuilt but equal machine or save image
        // elsewhere in memory is noticed too.
        const Machine* machine = state.machine.get();
        const uint8_t* save = state.save_image.data();
        // Runs a frame first, so that the cycle count can reveal a machine that was restarted in
        // place.
        state.machine->run_frame({});
        const uint64_t cycles = state.machine->cycle_counter();
        ASSERT_FALSE(load_quietly(state, image));
        EXPECT_EQ(state.machine.get(), machine);
        EXPECT_EQ(state.save_image.data(), save);
        EXPECT_TRUE(state.save_apply_pending);
        EXPECT_EQ(state.machine->cycle_counter(), cycles);
    }
}

}  // namespace
}  // namespace vantle

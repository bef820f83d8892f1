#include "core/core_state.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

bool accept_all(unsigned, void*) {
    return true;
}

TEST(CoreState, StartsWithTheOptionDefaultsAndNoSaveImage) {
    const CoreState state;
    EXPECT_FALSE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 4000u);
    EXPECT_TRUE(state.save_image.empty());
    EXPECT_EQ(state.environ_cb, nullptr);
}

TEST(CoreState, TearDownEmptiesTheSaveImageAndKeepsOptionsAndCallbacks) {
    CoreState state;
    state.environ_cb = &accept_all;
    state.swap_ab = true;
    state.tick_burst = 8000;
    state.save_image.assign(0x80028, 0xFF);
    state.save_header_len = 0x28;
    state.save_flash_len = 0x80000;
    state.save_apply_pending = true;
    state.tear_down();
    EXPECT_TRUE(state.save_image.empty());
    EXPECT_EQ(state.save_header_len, 0u);
    EXPECT_EQ(state.save_flash_len, 0u);
    EXPECT_FALSE(state.save_apply_pending);
    EXPECT_EQ(state.environ_cb, &accept_all);
    EXPECT_TRUE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 8000u);
}

}  // namespace
}  // namespace vantle

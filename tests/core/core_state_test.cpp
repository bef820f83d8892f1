#include "core/core_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantle {
namespace {

bool accept_all(unsigned, void*) {
    return true;
}

TEST(CoreState, StartsWithTheOptionDefaultsAndNoMachine) {
    const CoreState state;
    EXPECT_FALSE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 4000u);
    EXPECT_TRUE(state.save_image.empty());
    EXPECT_EQ(state.environ_cb, nullptr);
    EXPECT_FALSE(state.has_machine());
    EXPECT_EQ(state.sys_clock_hz, 24000000u);
}

TEST(CoreState, TearDownDropsTheMachineAndSaveImageAndKeepsOptionsAndCallbacks) {
    CoreState state;
    state.bus = std::make_unique<Bus>(0x40000, 0x80000);
    state.cpu = std::make_unique<Cpu>(*state.bus);
    state.peripherals = std::make_unique<VantlePeripherals>();
    state.cycle_counter = 400000;
    state.next_service = 416000;
    state.frame_ready = true;
    state.sys_clock_hz = 12000000;
    state.environ_cb = &accept_all;
    state.swap_ab = true;
    state.tick_burst = 8000;
    state.save_image.assign(0x80028, 0xFF);
    state.save_header_len = 0x28;
    state.save_flash_len = 0x80000;
    state.save_apply_pending = true;
    state.tear_down();
    EXPECT_FALSE(state.bus || state.cpu || state.peripherals);
    EXPECT_EQ(state.cycle_counter, 0u);
    EXPECT_EQ(state.next_service, 0u);
    EXPECT_FALSE(state.frame_ready);
    EXPECT_EQ(state.sys_clock_hz, 12000000u);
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

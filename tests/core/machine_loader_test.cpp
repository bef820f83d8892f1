/*
 * Tests load and reset directly on a CoreState, where the bus, CPU, peripherals, counters and save
 * image can be inspected without running a frame. A successful load installs a new machine and
 * clears the run state, while a failed one must change nothing. A reset works on the installed
 * machine and keeps its memories and save image.
 */
#include "core/machine_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/guest_machine.h"
#include "flash/sst39vf.h"

namespace vantle {
namespace {

TEST(LoadMachine, BuildsTheMachineTheHeaderDescribes) {
    struct Row {
        const char* name;
        uint32_t flash_size;
        uint32_t sram_start;
        uint32_t sram_end;
        uint32_t ext_ram_size;
        uint32_t device_size;
        uint16_t device_id;
    };
    // The last row joins two edge cases: an empty RAM range gives 0x40000 bytes, and a flash of
    // 0x80001 bytes needs the 0x200000-byte device.
    const Row rows[] = {
        {"defaults", 0x80000, 0x100000, 0x140000, 0x40000, 0x80000, 0x2780},
        {"largest", 0x200000, 0x100000, 0x200000, 0x100000, 0x200000, 0x2782},
        {"empty RAM range", 0x80001, 0x150000, 0x150000, 0x40000, 0x200000, 0x2782},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PfiLayout layout;
        layout.flash_size = row.flash_size;
        layout.sram_start = row.sram_start;
        layout.sram_end = row.sram_end;
        CoreState state;
        // Stale values, each different from what the load must leave, so a field it forgot to set
        // would show.
        state.cycle_counter = 99;
        state.next_service = 99;
        state.frame_ready = true;
        state.sys_clock_hz = 12000000;
        ASSERT_TRUE(test::load_into(state, test::guest_image(test::k_idle_loop, layout)));
        ASSERT_TRUE(state.has_machine());
        EXPECT_EQ(state.bus->ext_ram().size(), row.ext_ram_size);
        // The bus exposes its flash through a base type; the pointer cast gives null for another
        // device, which the next check turns into a failure.
        const auto* device = dynamic_cast<const Sst39vf*>(&state.bus->flash());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->size(), row.device_size);
        EXPECT_EQ(device->device_id(), row.device_id);
        // Filling the flash from the image must not count as a guest write.
        EXPECT_FALSE(device->any_dirty());
        EXPECT_EQ(state.cpu->state.pc, test::k_guest_origin);
        EXPECT_EQ(state.cycle_counter, 0u);
        EXPECT_EQ(state.next_service, 0u);
        EXPECT_FALSE(state.frame_ready);
        EXPECT_EQ(state.sys_clock_hz, 24000000u);
        EXPECT_EQ(state.save_header_len, 40u);
        EXPECT_EQ(state.save_flash_len, row.flash_size);
        // The host can fill the save RAM only after the load, so applying it waits for the first
        // frame.
        EXPECT_TRUE(state.save_apply_pending);
    }
}

TEST(LoadMachine, FailureLeavesTheInstalledMachineAndSaveImageAsTheyWere) {
    std::vector<uint8_t> no_flash = test::guest_image(test::k_idle_loop);
    store32(&no_flash[36], 0xC00000);
    std::vector<uint8_t> huge_flash = test::guest_image(test::k_idle_loop);
    store32(&huge_flash[36], 0xFFFFFFFF);
    // One image is a byte short of the 40-byte header, one declares far more flash than a device
    // holds, and one ends its flash at the base address, leaving none.
    const std::vector<std::vector<uint8_t>> failing = {std::vector<uint8_t>(39, 0xFF), huge_flash, no_flash};
    for (const std::vector<uint8_t>& image : failing) {
        CoreState state;
        ASSERT_FALSE(test::load_into(state, image));
        EXPECT_FALSE(state.bus || state.cpu || state.peripherals);
        EXPECT_TRUE(state.save_image.empty());

        ASSERT_TRUE(test::load_into(state, test::guest_image(test::k_idle_loop)));
        // Addresses are compared because a machine rebuilt from the same image would have equal
        // contents.
        const Bus* bus = state.bus.get();
        const Cpu* cpu = state.cpu.get();
        const VantlePeripherals* peripherals = state.peripherals.get();
        const uint8_t* save = state.save_image.data();
        // A successful load zeroes the counter, so 1234 surviving shows that the failed one never
        // got that far.
        state.cycle_counter = 1234;
        ASSERT_FALSE(test::load_into(state, image));
        EXPECT_EQ(state.bus.get(), bus);
        EXPECT_EQ(state.cpu.get(), cpu);
        EXPECT_EQ(state.peripherals.get(), peripherals);
        EXPECT_EQ(state.save_image.data(), save);
        EXPECT_TRUE(state.save_apply_pending);
        EXPECT_EQ(state.cycle_counter, 1234u);
    }
}

TEST(ResetMachine, ReturnsToPowerOnKeepingMemoryFlashAndSaveImage) {
    CoreState state;
    // Without a machine a reset does nothing and creates none.
    reset_machine(state);
    EXPECT_FALSE(state.has_machine());

    ASSERT_TRUE(test::load_into(state, test::guest_image(test::k_idle_loop)));
    state.bus->iram()[0x100] = 0x5A;
    state.bus->ext_ram()[0x100] = 0xA5;
    state.bus->flash().data()[0x1000] = 0x00;
    state.peripherals->intc.write8(0x10, 0xFF);
    state.cpu->state.r[3] = 7;
    state.cpu->state.stopped = true;
    state.cycle_counter = 5000;
    state.next_service = 9000;
    state.frame_ready = true;
    // Keys are active low, so 0xE7 and 0xC0 hold all eight down; the reset must release them to
    // 0xFF.
    state.peripherals->ports.set_keys_a(0xE7);
    state.peripherals->ports.set_keys_b(0xC0);
    // Cleared by hand as if the save had been applied. A reset must not set it again, or the save
    // image would overwrite the flash a second time.
    state.save_apply_pending = false;
    const std::vector<uint8_t> save = state.save_image;

    reset_machine(state);
    EXPECT_EQ(state.cpu->state.pc, test::k_guest_origin);
    EXPECT_EQ(state.cpu->state.r[3], 0u);
    EXPECT_FALSE(state.cpu->stopped());
    EXPECT_EQ(state.peripherals->intc.regs[0x10], 0u);
    EXPECT_EQ(state.cycle_counter, 0u);
    EXPECT_EQ(state.next_service, 0u);
    EXPECT_FALSE(state.frame_ready);
    EXPECT_EQ(state.peripherals->ports.keys_a(), 0xFF);
    EXPECT_EQ(state.peripherals->ports.keys_b(), 0xFF);
    // The marks written before the reset must survive in both RAMs and in the flash.
    EXPECT_EQ(state.bus->iram()[0x100], 0x5A);
    EXPECT_EQ(state.bus->ext_ram()[0x100], 0xA5);
    EXPECT_EQ(state.bus->flash().data()[0x1000], 0x00);
    EXPECT_EQ(state.save_image, save);
    EXPECT_FALSE(state.save_apply_pending);
}

}  // namespace
}  // namespace vantle

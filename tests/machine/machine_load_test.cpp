/*
 * Checks how a machine is built from an image's header and what a reset undoes. The first test
 * loads an idling guest under several layouts and compares the RAM size, flash device and starting
 * state. The second runs a frame, alters memories, registers and key inputs by hand, then resets
 * and expects the processor and devices back at their starting values, with memory, flash contents
 * and the save image kept.
 */
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flash/sst39vf.h"
#include "support/guest_image.h"
#include "support/machine_access.h"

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
    // External RAM follows the length of the range, 0x140000 - 0x100000 = 0x40000 in the first
    // row, and an empty range gets 0x40000 too. The flash device must hold the whole image:
    // 0x80001 bytes are one too many for the 0x80000 device, so the 0x200000 one is used.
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
        const std::unique_ptr<Machine> m = test::load_machine(test::guest_image(test::k_idle_loop, layout));
        ASSERT_TRUE(m);
        EXPECT_EQ(inside(*m).bus.ext_ram().size(), row.ext_ram_size);
        const auto* device = dynamic_cast<const Sst39vf*>(&inside(*m).bus.flash());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->size(), row.device_size);
        EXPECT_EQ(device->device_id(), row.device_id);
        EXPECT_FALSE(device->any_dirty());
        EXPECT_EQ(inside(*m).cpu.state.pc, test::k_guest_origin);
        EXPECT_EQ(m->cycle_counter(), 0u);
        EXPECT_EQ(m->next_service(), 0u);
        EXPECT_EQ(m->sys_clock_hz(), 24000000u);
        // The save image follows the header's flash size, not the device's: 0x80001 gives 40 +
        // 0x80001 bytes although the device holds 0x200000.
        EXPECT_EQ(m->save_image().size(), 40u + row.flash_size);
    }
}

TEST(ResetMachine, ReturnsToPowerOnKeepingMemoryFlashAndSaveImage) {
    const std::unique_ptr<Machine> m = test::load_machine(test::guest_image(test::k_idle_loop));
    ASSERT_TRUE(m);
    m->run_frame({});
    ASSERT_GT(m->cycle_counter(), 0u);
    inside(*m).bus.iram()[0x100] = 0x5A;
    inside(*m).bus.ext_ram()[0x100] = 0xA5;
    inside(*m).bus.flash().data()[0x1000] = 0x00;
    inside(*m).intc.write8(0x10, 0xFF);
    inside(*m).cpu.state.r[3] = 7;
    inside(*m).cpu.state.stopped = true;
    inside(*m).hsdma.state.ch0_ended = true;
    inside(*m).ports.set_keys_a(0xE7);
    inside(*m).ports.set_keys_b(0xC0);
    // Taken after the changes above and just before the reset, so a difference at the end can only
    // come from the reset.
    const std::vector<uint8_t> save = m->save_image();

    m->reset();
    EXPECT_EQ(inside(*m).cpu.state.pc, test::k_guest_origin);
    EXPECT_EQ(inside(*m).cpu.state.r[3], 0u);
    EXPECT_FALSE(inside(*m).cpu.stopped());
    EXPECT_EQ(inside(*m).intc.state.regs[0x10], 0u);
    EXPECT_EQ(m->cycle_counter(), 0u);
    EXPECT_EQ(m->next_service(), 0u);
    LcdLevels levels;
    EXPECT_FALSE(m->take_picture(levels));
    EXPECT_EQ(inside(*m).ports.keys_a(), 0xFF);
    EXPECT_EQ(inside(*m).ports.keys_b(), 0xFF);
    EXPECT_EQ(inside(*m).bus.iram()[0x100], 0x5A);
    EXPECT_EQ(inside(*m).bus.ext_ram()[0x100], 0xA5);
    EXPECT_EQ(inside(*m).bus.flash().data()[0x1000], 0x00);
    EXPECT_EQ(m->save_image(), save);
}

}  // namespace
}  // namespace vantle

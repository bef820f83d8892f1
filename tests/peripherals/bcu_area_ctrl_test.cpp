/*
 * Drives the bus control unit's registers through a real bus and checks three results: what the
 * registers read back, how many cycles reads in two memory windows cost, and which trap table base
 * the CPU holds. Tests start from a fresh Fixture, because register writes change the bus and the
 * CPU as well as the unit. The power-on table gives both the expected values and the addresses
 * that the broader tests write to.
 */
#include "peripherals/bcu_area_ctrl.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {
namespace {

struct Fixture {
    Fixture() { bcu.attach(bus, cpu); }

    // Cycles a halfword read at `address` costs.
    uint32_t read_cost(uint32_t address) {
        const uint32_t before = bus.cycles;
        bus.read16(address);
        return bus.cycles - before;
    }

    // The bus must be declared before the CPU, which is constructed from it.
    Bus bus{0x40000, 0x80000};
    Cpu cpu{bus};
    BcuAreaCtrl bcu;
};

constexpr uint32_t k_ext_ram = 0x100000;
constexpr uint32_t k_flash = 0xC00000;

struct PowerOnRow {
    uint32_t address;
    uint16_t value;
};

// The last digit of 0x04812A and 0x048126 gives the 7 wait states seen after a reset; 0x000C above
// 0x0000 gives the base 0x000C0000.
constexpr PowerOnRow k_power_on[] = {
    {0x048120, 0x7777}, {0x048122, 0x7777}, {0x048124, 0x7777}, {0x048126, 0x7777}, {0x048128, 0x7777},
    {0x04812A, 0x7777}, {0x04812C, 0x0000}, {0x04812E, 0x0000}, {0x048130, 0x0000}, {0x048132, 0x0000},
    {0x048134, 0x0000}, {0x048136, 0x000C}, {0x048138, 0x0000}, {0x04813A, 0x0000},
};

void expect_power_on_registers(Bus& bus) {
    for (const PowerOnRow& row : k_power_on)
        EXPECT_EQ(bus.read16(row.address), row.value) << std::hex << row.address;
}

// After attach the registers already read 0x7777, yet the bus still runs with 2 wait states and
// the CPU with base 0x400.
TEST(BcuAreaCtrlTest, AttachPushesNothingResetPushesPowerOnSettings) {
    Fixture f;
    expect_power_on_registers(f.bus);
    EXPECT_EQ(f.bus.ext_ram_wait, 2);
    EXPECT_EQ(f.bus.flash_wait, 2);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x400u);

    // Moves the writable registers off their power-on values, so one that reset missed would show.
    for (const PowerOnRow& row : k_power_on)
        f.bus.write16(row.address, 0x1111);
    f.bcu.reset();
    expect_power_on_registers(f.bus);
    EXPECT_EQ(f.bcu.state, BcuAreaCtrl{}.state);
    EXPECT_EQ(f.bus.ext_ram_wait, 7);
    EXPECT_EQ(f.bus.flash_wait, 7);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x000C0000u);
}

struct WaitRow {
    bool byte;
    uint32_t address;
    uint16_t value;
    uint16_t reads_back;
    uint32_t ext_ram_read_cost;
    uint32_t flash_read_cost;
};

// Halfword reads cost the wait states plus one; both windows start at 2 wait states.
constexpr WaitRow k_wait_rows[] = {
    {false, 0x04812A, 0x0003, 0x0003, 4, 3},
    {false, 0x04812A, 0x7770, 0x7770, 1, 3},
    {false, 0x048126, 0x000A, 0x000A, 3, 3},
    {false, 0x048126, 0x0006, 0x0006, 3, 7},
    {false, 0x048128, 0x0007, 0x0007, 3, 3},
    // A byte at either address of a register writes the whole register.
    {true, 0x04812B, 0x05, 0x0005, 6, 3},
    {true, 0x048126, 0x04, 0x0004, 3, 5},
    {true, 0x048127, 0x07, 0x0007, 3, 8},
};

// Only the low three bits count as wait states: 0x000A gives 2, so a read costs 3, though the
// register reads back whole.
TEST(BcuAreaCtrlTest, AreaSetupSetsWaitStatesOfItsWindow) {
    for (const WaitRow& row : k_wait_rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address << ' ' << row.value);
        Fixture f;
        if (row.byte) {
            f.bus.write8(row.address, static_cast<uint8_t>(row.value));
        } else {
            f.bus.write16(row.address, row.value);
        }
        // Byte rows may name the odd address, so the low bit is cleared to read the register
        // itself.
        EXPECT_EQ(f.bus.read16(row.address & ~1u), row.reads_back);
        EXPECT_EQ(f.read_cost(k_ext_ram), row.ext_ram_read_cost);
        EXPECT_EQ(f.read_cost(k_flash), row.flash_read_cost);
    }
}

TEST(BcuAreaCtrlTest, StorageRegistersKeepTheirOwnValues) {
    Fixture f;
    // The low half of the address is a different value for each register, so two sharing storage
    // would be caught.
    for (const PowerOnRow& row : k_power_on)
        f.bus.write16(row.address, static_cast<uint16_t>(row.address));
    for (const PowerOnRow& row : k_power_on) {
        const bool unmodelled = row.address == 0x04812C || row.address == 0x048138 || row.address == 0x04813A;
        EXPECT_EQ(f.bus.read16(row.address), unmodelled ? 0 : static_cast<uint16_t>(row.address))
            << std::hex << row.address;
    }
}

TEST(BcuAreaCtrlTest, UnmodelledRegistersReadZeroAndIgnoreWrites) {
    for (const uint32_t address : {0x04812Cu, 0x048138u, 0x04813Au}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        Fixture f;
        f.bus.write16(address, 0xFFFF);
        f.bus.write8(address, 0x01);
        f.bus.write8(address + 1, 0x01);
        EXPECT_EQ(f.bus.read16(address), 0);
        EXPECT_EQ(f.bcu.state, BcuAreaCtrl{}.state);
        EXPECT_EQ(f.bus.ext_ram_wait, 2);
        EXPECT_EQ(f.bus.flash_wait, 2);
        EXPECT_EQ(f.cpu.state.trap_table_base, 0x400u);
    }
}

// The CPU takes the whole base after either half, so it runs with a mixed base in between.
TEST(BcuAreaCtrlTest, TrapTableBaseGoesToTheCpuAfterEitherHalf) {
    Fixture f;
    // The upper half comes from the register's power-on 0x000C, not from the CPU's current base of
    // 0x400.
    f.bus.write16(0x048134, 0x1234);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x000C1234u);
    f.bus.write16(0x048136, 0x0C00);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x0C001234u);
    EXPECT_EQ(f.bus.read16(0x048134), 0x1234);
    EXPECT_EQ(f.bus.read16(0x048136), 0x0C00);
    // The byte replaces the whole upper half, so 0x0C00 becomes 0x0056 and not 0x5600.
    f.bus.write8(0x048137, 0x56);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x00561234u);
    f.bus.write32(0x048134, 0x00ABCDEF);
    EXPECT_EQ(f.cpu.state.trap_table_base, 0x00ABCDEFu);
}

}  // namespace
}  // namespace vantle

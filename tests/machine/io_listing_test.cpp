// The registers the devices list, which a debugger prints, against the handlers the bus dispatches to.

#include <gtest/gtest.h>

#include <cstdint>

#include "diag/text_format.h"
#include "machine/machine.h"
#include "support/machine_access.h"

namespace vantle {
namespace {

// Every byte listed is answered by a handler and named by its own row, at its own address; every halfword
// a handler answers has a listed byte; and each device lists its rows in address order.
TEST(IoListing, EveryRegisterListedIsTheOneRegisteredThere) {
    Machine machine(0x40000, 0x80000);
    const Bus& bus = inside(machine).bus;
    for (const Machine::IoDevice& device : Machine::io_devices()) {
        SCOPED_TRACE(device.name);
        uint32_t after = 0;
        for (const IoRegister& row : device.registers) {
            SCOPED_TRACE(row.name);
            EXPECT_GE(row.address, after);
            EXPECT_GT(row.bytes, 0u);
            after = row.address + row.bytes;
            for (uint32_t a = row.address; a < after; ++a) {
                EXPECT_TRUE(bus.io_registered(a)) << format("0x{:06X}", a);
                EXPECT_EQ(bus.io_register(a), &row) << format("0x{:06X}", a);
                EXPECT_STREQ(bus.io_name(a), row.name);
            }
        }
    }
    for (uint32_t a = 0x040000; a < 0x050000; a += 2) {
        if (!bus.io_registered(a)) continue;
        EXPECT_TRUE(bus.io_register(a) != nullptr || bus.io_register(a + 1) != nullptr)
            << format("0x{:06X}", a);
    }
}

}  // namespace
}  // namespace vantle

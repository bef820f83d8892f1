/*
 * Checks the key-input, LCD-line and clock-source behaviour of a 32-byte register block at
 * 0x0402C0 through real bus accesses. Each test builds its own setup, drives registers or key
 * bytes, then compares the raw bytes, the interrupt vectors raised or the clock control's state.
 * Key matching runs only when asked for, so a test must store its inputs and registers before it
 * evaluates. The expected power-on image is shared by the reset and write tests, which list only
 * the bytes that differ from it.
 */
#include "peripherals/port_ctrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bus/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {
namespace {

constexpr int32_t k_key0_vector = 20;
constexpr int32_t k_key1_vector = 21;

constexpr uint32_t k_key_select = 0x0402CA;
constexpr uint32_t k_key_compare0 = 0x0402CC;
constexpr uint32_t k_key_mask0 = 0x0402CE;
constexpr uint32_t k_gpio = 0x0402D0;

// The ports on a real bus with the clock control; both key inputs enabled at level 1, the CPU side
// recording vectors and the clock control recording the clocks it announces.
struct Machine {
    // The interrupt callback captures this, so it records into the object it was built in; a
    // Machine must stay in place and not be copied or moved. In the last two writes, 0x11 holds
    // level 1 for each key input, one per nibble, and 0x30 sets both enable bits.
    Machine() {
        intc.attach(bus, [this](int32_t vector, int32_t) { vectors.push_back(vector); });
        clock.attach(bus);
        ports.attach(bus, intc, &clock);
        bus.write8(0x040262, 0x11);
        bus.write8(0x040270, 0x30);
    }
    // One evaluation; the vectors it raised.
    std::vector<int32_t> evaluate() {
        // Without this, vectors from an earlier evaluation would be returned again.
        vectors.clear();
        ports.update_key_interrupts();
        return vectors;
    }

    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    ClockControl clock;
    PortCtrl ports;
    std::vector<int32_t> vectors;
};

// Indices are offsets from 0x0402C0. The key bytes 0x01 and 0x04 start at 0xFF because a pressed
// key clears its bit, and 0x80 at 0x11 is the clock-source bit in its 24 MHz setting. Every byte
// is set here, so the expectation does not lean on the defaults of State.
PortCtrl::State power_on() {
    PortCtrl::State s;
    s.bytes.fill(0);
    s.bytes[0x01] = 0xFF;
    s.bytes[0x04] = 0xFF;
    s.bytes[0x11] = 0x80;
    return s;
}

TEST(PortCtrlTest, PowerOnAndResetValues) {
    Machine m;
    EXPECT_EQ(m.ports.state, power_on());
    // Halfwords are little-endian: keys_a at the odd address is the high byte here, while keys_b
    // at 0x0402C4 is the low byte below.
    EXPECT_EQ(m.bus.read16(0x0402C0), 0xFF00);
    EXPECT_EQ(m.bus.read16(0x0402C4), 0x00FF);
    EXPECT_EQ(m.bus.read8(0x0402D1), 0x80);
    EXPECT_FALSE(m.ports.lcd_data());

    // 0x5A differs from all the power-on values, so a byte that reset skipped would show up.
    m.ports.state.bytes.fill(0x5A);
    m.ports.reset();
    EXPECT_EQ(m.ports.state, power_on());
}

TEST(PortCtrlTest, WritesReachOnlyTheirBytes) {
    struct Row {
        int width;  // 8 or 16
        uint32_t address;
        uint16_t value;
        // Offset and new value of each byte that departs from power-on; empty means the write must
        // change nothing.
        std::vector<std::pair<std::size_t, uint8_t>> changes;
    };
    // A halfword write is split by byte, and a half that lands on an unwritable slot is dropped:
    // 0x1234 at 0x0402C0 stores 0x34 in byte 0 and leaves keys_a at 0xFF.
    const Row rows[] = {
        {16, 0x0402C0, 0x1234, {{0, 0x34}}},
        {8, 0x0402C0, 0x77, {{0, 0x77}}},
        {8, 0x0402C1, 0x00, {}},  // keys_a is read-only
        {16, 0x0402C2, 0x5A12, {{0x03, 0x5A}}},
        {8, 0x0402C3, 0x77, {{0x03, 0x77}}},
        {8, 0x0402C2, 0x77, {}},
        {8, 0x0402C4, 0x00, {}},  // keys_b is read-only
        {8, 0x0402C5, 0x00, {}},
        {16, 0x0402C4, 0x0000, {}},
        {16, 0x0402C6, 0xBEEF, {{0x06, 0xEF}, {0x07, 0xBE}}},
        {8, 0x0402CA, 0x03, {{0x0A, 0x03}}},
        {8, 0x0402CD, 0x42, {{0x0D, 0x42}}},
        {16, 0x0402CE, 0x1234, {{0x0E, 0x34}, {0x0F, 0x12}}},
        {8, 0x0402D9, 0x02, {{0x19, 0x02}}},
        {16, 0x0402DE, 0xA55A, {{0x1E, 0x5A}, {0x1F, 0xA5}}},
        {16, 0x0302D2, 0x0102, {{0x12, 0x02}, {0x13, 0x01}}},  // through the mirror
        {8, 0x0502DB, 0x99, {{0x1B, 0x99}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address << " width " << std::dec << row.width);
        Machine m;
        if (row.width == 8)
            m.bus.write8(row.address, static_cast<uint8_t>(row.value));
        else
            m.bus.write16(row.address, row.value);
        PortCtrl::State expected = power_on();
        for (const auto& [index, value] : row.changes)
            expected.bytes[index] = value;
        // Comparing the whole state also catches a write that spills into a neighbouring byte.
        EXPECT_EQ(m.ports.state, expected);
    }
}

TEST(PortCtrlTest, ReadsServeEachByteFromItsSlot) {
    struct Row {
        int width;
        uint32_t address;
        uint16_t expected;
    };
    // The byte at offset i holds 0xA0 + i, but for 0x02 and 0x05, which no write reaches.
    constexpr Row rows[] = {
        {16, 0x0402C0, 0xA1A0}, {8, 0x0402C1, 0xA1},    {16, 0x0402C2, 0xA300}, {8, 0x0402C2, 0x00},
        {8, 0x0402C3, 0xA3},    {16, 0x0402C4, 0x00A4}, {8, 0x0402C5, 0x00},    {16, 0x0402C6, 0xA7A6},
        {8, 0x0402CB, 0xAB},    {16, 0x0402D0, 0xB1B0}, {8, 0x0402DF, 0xBF},    {16, 0x0402DE, 0xBFBE},
    };
    Machine m;
    // Filling the state directly keeps this test independent of the write path. The two skipped
    // slots stay 0, which is why the halfword at 0x0402C2 reads 0xA300.
    for (std::size_t i = 0; i < m.ports.state.bytes.size(); ++i) {
        if (i != 0x02 && i != 0x05) m.ports.state.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address << " width " << std::dec << row.width);
        EXPECT_EQ(row.width == 8 ? m.bus.read8(row.address) : m.bus.read16(row.address), row.expected);
    }
}

TEST(PortCtrlTest, LcdLineIsBit1Of0x0402D9) {
    Machine m;
    m.bus.write8(0x0402D9, 0x02);
    EXPECT_TRUE(m.ports.lcd_data());
    // 0xFD sets every bit except bit 1, so no other bit can drive the line.
    m.bus.write8(0x0402D9, 0xFD);
    EXPECT_FALSE(m.ports.lcd_data());
}

TEST(PortCtrlTest, KeyInputsMatchTheSelectedByteUnderTheirMask) {
    struct Row {
        uint8_t select;
        uint8_t compare0, compare1, mask0, mask1;
        uint8_t keys_a, keys_b;
        bool raises0, raises1;
    };
    // Bits 0-1 of select choose the byte for input 0 and bits 2-3 for input 1: 0 is keys_a, 1 is
    // keys_b. Set mask bits are ignored on both sides of the comparison. In the fourth row input 1
    // compares 0x1F with 0xDF under mask 0xC0; both leave 0x1F, so it matches, while 0x3F in the
    // next row does not.
    constexpr Row rows[] = {
        {0x01, 0x00, 0x00, 0xFE, 0x00, 0xFF, 0xFE, true, false},   // right pressed
        {0x01, 0x00, 0x00, 0xFE, 0x00, 0xFF, 0xFD, false, false},  // left instead
        {0x00, 0x00, 0xEF, 0x00, 0x00, 0xEF, 0xFF, false, true},   // START, whole byte
        {0x04, 0xFF, 0xDF, 0x00, 0xC0, 0xFF, 0x1F, true, true},    // A on keys_b; bits 6-7 masked
        {0x04, 0xFF, 0xDF, 0x00, 0xC0, 0xFF, 0x3F, true, false},
        // Selections 2 and 3 match an input of 0: only the masked compare value decides.
        {0x02, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, true, false},
        {0x03, 0x0F, 0xFF, 0xF0, 0x00, 0x00, 0x00, false, false},
        {0x02, 0x10, 0xFF, 0x10, 0x00, 0x00, 0x00, true, false},
        {0x0B, 0x01, 0x80, 0x00, 0x7F, 0x00, 0x00, false, false},
        {0x0C, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x12, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "select " << int{row.select} << " keys " << int{row.keys_a} << "/"
                                        << int{row.keys_b});
        Machine m;
        m.ports.set_keys_a(row.keys_a);
        m.ports.set_keys_b(row.keys_b);
        m.bus.write8(k_key_select, row.select);
        // Input 1's value goes in the high byte, so one halfword write fills the registers of both
        // inputs.
        m.bus.write16(k_key_compare0, static_cast<uint16_t>(row.compare0 | row.compare1 << 8));
        m.bus.write16(k_key_mask0, static_cast<uint16_t>(row.mask0 | row.mask1 << 8));
        EXPECT_TRUE(m.vectors.empty());  // register writes do not evaluate
        std::vector<int32_t> expected;
        // Order matters: when both inputs match, input 0 is expected to raise first.
        if (row.raises0) expected.push_back(k_key0_vector);
        if (row.raises1) expected.push_back(k_key1_vector);
        EXPECT_EQ(m.evaluate(), expected);
        EXPECT_EQ(m.evaluate(), expected);  // a level, raised again while it holds
    }
}

// The machine stores keys_a, evaluates, stores keys_b, evaluates: the first evaluation of a frame
// still sees the previous frame's keys_b.
TEST(PortCtrlTest, RightPressedAcrossFrames) {
    struct Frame {
        uint8_t keys_b;
        bool first, second;
    };
    // The press in the second frame is seen only by that frame's second evaluation, and the
    // release in the fifth still raises in its first, because keys_b holds 0xFE until it is stored
    // again.
    constexpr Frame frames[] = {
        {0xFF, false, false}, {0xFE, false, true}, {0xFE, true, true},
        {0xFE, true, true},   {0xFF, true, false}, {0xFF, false, false},
    };
    // One machine serves all frames, since the carried-over keys_b is what is being tested. Input
    // 1 stays quiet: it selects keys_a, whose 0xFF never equals its power-on compare value of 0.
    Machine m;
    m.bus.write8(k_key_select, 0x01);
    m.bus.write8(k_key_compare0, 0x00);
    m.bus.write8(k_key_mask0, 0xFE);
    int index = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(index++);
        m.ports.set_keys_a(0xFF);
        EXPECT_EQ(m.evaluate(), frame.first ? std::vector<int32_t>{k_key0_vector} : std::vector<int32_t>{});
        m.ports.set_keys_b(frame.keys_b);
        EXPECT_EQ(m.evaluate(), frame.second ? std::vector<int32_t>{k_key0_vector} : std::vector<int32_t>{});
    }
}

TEST(PortCtrlTest, Bit7Of0x0402D1SelectsTheBaseClockWhenItChanges) {
    struct Row {
        uint8_t option;  // clock option: bits 6-7 divide the CPU clock
        uint32_t hz48, hz24;
    };
    // Option 0x40 halves the clock and 0xC0 divides it by eight, so 48 MHz gives 6 MHz and 24 MHz
    // gives 3 MHz.
    constexpr Row rows[] = {{0x00, 48000000, 24000000}, {0x40, 24000000, 12000000}, {0xC0, 6000000, 3000000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int{row.option});
        Machine m;
        m.bus.write8(ClockControl::k_clock_option, row.option);
        // Taken after the option write, so a change announced by that write is not counted below.
        const uint32_t changes = m.clock.change_counter();

        // The port bit is bit 15 of this halfword and is set at power-on, so writing 0 is a real
        // change.
        m.bus.write16(k_gpio, 0x0000);
        EXPECT_FALSE(m.clock.state.base_is_24mhz);
        EXPECT_EQ(m.clock.cpu_clock_hz(), row.hz48);
        EXPECT_EQ(m.clock.change_counter(), changes + 1);
        // None of these three writes alters bit 7 of 0x0402D1, so the counter must hold still.
        m.bus.write16(k_gpio, 0x0000);
        m.bus.write8(k_gpio, 0x00);
        m.bus.write8(k_gpio + 2, 0x80);  // another gpio slot
        EXPECT_EQ(m.clock.change_counter(), changes + 1);

        m.bus.write8(k_gpio + 1, 0x80);
        EXPECT_TRUE(m.clock.state.base_is_24mhz);
        EXPECT_EQ(m.clock.cpu_clock_hz(), row.hz24);
        EXPECT_EQ(m.clock.change_counter(), changes + 2);
    }
}

// Only a change of the port bit reaches the clock control, even when the two disagree.
TEST(PortCtrlTest, UnchangedClockBitLeavesTheClockControlAlone) {
    Machine m;
    m.bus.write16(k_gpio, 0x0000);
    // Resetting only the clock control returns it to the 24 MHz base while the port bit stays 0,
    // which creates the disagreement.
    m.clock.reset();
    const uint32_t changes = m.clock.change_counter();

    m.bus.write16(k_gpio, 0x0000);
    m.bus.write8(k_gpio + 1, 0x00);
    EXPECT_TRUE(m.clock.state.base_is_24mhz);
    EXPECT_EQ(m.clock.change_counter(), changes);
}

TEST(PortCtrlTest, WorksWithoutAClockControl) {
    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    intc.attach(bus, [](int32_t, int32_t) {});
    PortCtrl ports;
    ports.attach(bus, intc, nullptr);
    // 0x12 clears bit 7 of the power-on 0x80, so this takes the clock-change path with a null
    // clock control; the byte must still be stored.
    bus.write16(k_gpio, 0x1200);
    EXPECT_EQ(ports.state.bytes[PortCtrl::k_clock_source], 0x12);
}

}  // namespace
}  // namespace vantle

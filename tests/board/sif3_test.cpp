/*
 * Checks the serial interface by writing its registers over a real bus and reading what arrived in
 * the LCD controller's memory. A byte written to the transmit register goes out first, and when
 * DMA channel 0 is enabled its whole block follows within the same write. The sent bytes are
 * recovered from page 0 by undoing the controller's bit reversal, with its column serving as their
 * count. Each test builds a fresh Machine, which wires the devices to the bus before any register
 * is touched.
 */
#include "board/sif3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/lcd_controller.h"
#include "bus/bus.h"
#include "peripherals/hsdma.h"
#include "peripherals/port_ctrl.h"

namespace vantle {
namespace {

constexpr uint32_t k_txd = 0x0401F5;
constexpr uint32_t k_status = 0x0401F7;
constexpr uint32_t k_ctrl = 0x0401F8;
constexpr uint32_t k_ch0 = Hsdma::k_base;  // count_lo, count_hi, source_lo, source_hi, ..., enable at +0xC

// The interface, the four DMA channels and the LCD controller on a real bus, the port line set for
// display data: every byte sent lands in the controller's first page, one column after the other.
struct Machine {
    Machine() {
        for (int channel = 0; channel < 4; ++channel)
            hsdma.register_channel(bus, channel);
        sif3.attach(bus, hsdma, lcd);
        lcd.attach(ports);
        // With this bit clear the controller would take the bytes as commands, which move its page
        // and column and store nothing.
        ports.state.bytes[PortCtrl::k_lcd_line] = 0x02;
    }
    // The enable comes last, so the channel has its full count and source once it is on. The block
    // then waits for a byte at the transmit register.
    void start_ch0(uint32_t source, uint32_t count) {
        bus.write16(k_ch0 + 0x0, static_cast<uint16_t>(count));
        bus.write16(k_ch0 + 0x2, static_cast<uint16_t>(count >> 16));
        bus.write16(k_ch0 + 0x4, static_cast<uint16_t>(source));
        bus.write16(k_ch0 + 0x6, static_cast<uint16_t>(source >> 16));
        bus.write16(k_ch0 + 0xC, 1);
    }
    // The bytes sent so far, as they left the CPU (the controller stores them bit-reversed).
    std::vector<uint8_t> sent() const {
        std::vector<uint8_t> bytes;
        // Holds only below 256 bytes, because the column then wraps to 0 and the count with it.
        for (uint32_t column = 0; column < lcd.state.column; ++column) {
            uint8_t b = lcd.state.ram[0][column];
            uint8_t back = 0;
            // Bits leave b at the low end and enter back at the low end, so a stored 0x88 becomes
            // 0x11 again.
            for (int bit = 0; bit < 8; ++bit, b >>= 1)
                back = static_cast<uint8_t>(back << 1 | (b & 1));
            bytes.push_back(back);
        }
        return bytes;
    }

    Bus bus{0x40000, 0x80000};
    Hsdma hsdma;
    PortCtrl ports;
    LcdController lcd;
    Sif3 sif3;
};

struct Write {
    uint32_t address;
    bool halfword;
    uint16_t value;
};

struct AccessRow {
    const char* name;
    std::vector<Write> writes;
    std::vector<uint8_t> sent;
    uint16_t ctrl;  // read16 of 0x0401F8 afterwards
};

const std::vector<AccessRow> k_access_rows = {
    {"a halfword at the transmit slot sends nothing", {{0x0401F4, true, 0x1234}}, {}, 0},
    {"a byte at the even address sends nothing", {{0x0401F4, false, 0x12}}, {}, 0},
    {"a byte at the transmit register sends it",
     {{k_txd, false, 0xA5}, {k_txd, false, 0x00}},
     {0xA5, 0x00},
     0},
    {"status and its neighbour ignore writes",
     {{0x0401F6, true, 0xFFFF}, {k_status, false, 0x55}, {0x0401F6, false, 0x55}},
     {},
     0},
    {"a halfword sets both control bytes", {{k_ctrl, true, 0x3412}}, {}, 0x3412},
    {"a byte sets only its own control byte",
     {{k_ctrl, true, 0x3412}, {0x0401F9, false, 0x77}, {k_ctrl, false, 0x0F}},
     {},
     0x770F},
};

TEST(Sif3Test, RegisterAccesses) {
    for (const AccessRow& row : k_access_rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        for (const Write& w : row.writes) {
            if (w.halfword)
                m.bus.write16(w.address, w.value);
            else
                m.bus.write8(w.address, static_cast<uint8_t>(w.value));
        }
        EXPECT_EQ(m.sent(), row.sent);
        EXPECT_EQ(m.bus.read16(k_ctrl), row.ctrl);
        EXPECT_EQ(m.bus.read8(k_status), Sif3::k_status);
        EXPECT_EQ(m.bus.read16(0x0401F4), 0);
        EXPECT_FALSE(m.hsdma.take_ch0_end());
    }
}

TEST(Sif3Test, WrittenByteLeadsTheDmaBlock) {
    Machine m;
    std::vector<uint8_t> expected{0x5A};
    // 7 is odd, so the 176 values all differ modulo 256 and a skipped or doubled byte shows.
    for (uint32_t i = 0; i < 176; ++i) {
        const auto b = static_cast<uint8_t>(i * 7 + 3);
        m.bus.write8(0x1000 + i, b);
        expected.push_back(b);
    }
    m.start_ch0(0x1000, 176);
    ASSERT_EQ(m.bus.read8(k_status), 0x02);
    m.bus.write8(k_txd, 0x5A);
    EXPECT_EQ(m.sent(), expected);
    EXPECT_TRUE(m.hsdma.take_ch0_end());
    EXPECT_FALSE(m.hsdma.ch0_enabled());
    EXPECT_EQ(m.bus.read8(k_status), 0x02);
    // The block is spent: the next byte travels alone.
    m.bus.write8(k_txd, 0x11);
    // The first byte, 176 from the block and this one.
    EXPECT_EQ(m.sent().size(), 178u);
    EXPECT_EQ(m.sent().back(), 0x11);
    // The earlier call consumed the end of the block, and a byte sent alone raises no new one.
    EXPECT_FALSE(m.hsdma.take_ch0_end());
}

TEST(Sif3Test, ResetRestoresPowerOnState) {
    Machine m;
    m.bus.write16(k_ctrl, 0xFFFF);
    m.sif3.reset();
    EXPECT_EQ(m.sif3.state, Sif3::State{});
    EXPECT_EQ(m.bus.read16(0x0401F6), 0x0200);
}

}  // namespace
}  // namespace vantle

/*
 * Checks four DMA channels through their bus registers and through the bytes or calls they
 * produce. Channel 0 is pulled: enabling it moves nothing until a drain reads the block over the
 * bus into a sink, which ends the transfer and sets an end flag that can be taken once. Channel 1
 * is pushed: a rising enable bit calls a start hook with source and count, and a separate call
 * later reports completion. Channels 2 and 3 only store what is written. `Machine` records both
 * kinds of output for the tests to compare.
 */
#include "peripherals/hsdma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bus/bus.h"

namespace vantle {
namespace {

// Channels are 0x10 bytes apart and registers are halfwords, so channel 1's enable is at 0x04823C,
// 0x10 above channel 0's at 0x04822C.
uint32_t reg(int channel, std::size_t r) {
    return Hsdma::k_base + 0x10 * static_cast<uint32_t>(channel) + 2 * static_cast<uint32_t>(r);
}

// One call of the start hook. `bus` is compared by address, which shows that the hook got the very
// bus that was written to.
struct Start {
    Bus* bus;
    uint32_t source;
    uint32_t count;
    bool operator==(const Start&) const = default;
};

// All four channels on a real bus (external RAM waits 2), the start hook recording.
struct Machine {
    Machine() {
        for (int c = 0; c < 4; ++c)
            hsdma.register_channel(bus, c);
        // The hook captures `this`, so a machine must not be copied or moved after construction.
        hsdma.on_ch1_start = [this](Bus& b, uint32_t source, uint32_t count) {
            starts.push_back({&b, source, count});
        };
    }
    void drain() {
        const auto sink = [this](uint8_t b) { sunk.push_back(b); };
        hsdma.drain_ch0(bus, sink);
    }
    // These writes go through the bus like other accesses, so a test that counts cycles samples
    // the counter after filling memory.
    void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes)
            bus.write8(address++, b);
    }

    Bus bus{0x40000, 0x80000};
    Hsdma hsdma;
    std::vector<uint8_t> sunk;
    std::vector<Start> starts;
};

TEST(HsdmaTest, Channel0DrainsTheWholeBlockThroughTheBus) {
    struct Row {
        const char* name;
        uint32_t count;   // as written to count_hi:count_lo
        uint32_t source;  // as written to source_hi:source_lo
        bool enable_first;
        bool enabled;
        std::vector<uint8_t> bytes;  // what the sink receives
        uint32_t source_after;
        uint32_t cycles;  // the bus reads' wait states, and at least one a byte
    };
    std::vector<uint8_t> block;
    for (uint8_t b = 0x30; b < 0x40; ++b)
        block.push_back(b);
    // External RAM costs 1 + 2 waits a byte, so 16 bytes take 48 cycles. Internal RAM shows again
    // at 0x002000: the block from 0x001FFC gets its last four bytes from 0x000000. Past the end of
    // external RAM at 0x140000, reads give 0xFF but still cost 3 cycles each, while unmapped space
    // costs the minimum of one a byte.
    const Row rows[] = {
        {"lcd block", 0x000010, 0x100000, false, true, block, 0x100010, 16 * 3},
        {"count top byte ignored", 0xFF000004, 0x100000, false, true, {0x30, 0x31, 0x32, 0x33}, 0x100004, 12},
        {"source top bits ignored", 0x000002, 0xF0100000, false, true, {0x30, 0x31}, 0x100002, 6},
        {"registers written after enable", 0x000003, 0x100001, true, true, {0x31, 0x32, 0x33}, 0x100004, 9},
        {"internal RAM into its mirror",
         0x000008,
         0x001FFC,
         false,
         true,
         {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3},
         0x002004,
         8},
        {"unmapped space, free to the CPU", 0x000003, 0x080000, false, true, {0xFF, 0xFF, 0xFF}, 0x080003, 3},
        {"past the end of external RAM",
         0x000004,
         0x13FFFE,
         false,
         true,
         {0xC0, 0xC1, 0xFF, 0xFF},
         0x140002,
         12},
        {"enabled with count 0", 0x000000, 0x100000, false, true, {}, 0, 0},
        {"disabled", 0x000004, 0x100000, false, false, {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.poke(0x100000, block);
        m.poke(0x13FFFE, {0xC0, 0xC1});
        m.poke(0x001FFC, {0xA0, 0xA1, 0xA2, 0xA3});
        m.poke(0x000000, {0xB0, 0xB1, 0xB2, 0xB3});
        const uint16_t enable = row.enabled ? 0x0001 : 0x0000;
        // Source and count are taken when the block is drained, not latched on enable, so writing
        // them afterwards works too.
        if (row.enable_first) m.bus.write16(reg(0, Hsdma::k_enable), enable);
        // A 32-bit write at the low register fills the low and high halfwords together.
        m.bus.write32(reg(0, Hsdma::k_count_lo), row.count);
        m.bus.write32(reg(0, Hsdma::k_source_lo), row.source);
        if (!row.enable_first) m.bus.write16(reg(0, Hsdma::k_enable), enable);
        EXPECT_TRUE(m.sunk.empty());  // enabling alone transfers nothing
        const uint32_t cycles = m.bus.cycles;

        m.drain();
        m.drain();  // an ended or empty block has nothing more to give
        EXPECT_EQ(m.sunk, row.bytes);
        EXPECT_EQ(m.bus.cycles - cycles, row.cycles);
        const bool ends = !row.bytes.empty();
        // Taking the end clears it, so the second call returns false. An enabled channel with
        // count 0 gives no end and stays enabled.
        EXPECT_EQ(m.hsdma.take_ch0_end(), ends);
        EXPECT_FALSE(m.hsdma.take_ch0_end());
        EXPECT_EQ(m.hsdma.ch0_enabled(), row.enabled && !ends);
        EXPECT_EQ(m.bus.read16(reg(0, Hsdma::k_enable)), row.enabled && !ends ? 1 : 0);
        // A finished block leaves count 0 and the source just past its last byte, without the
        // ignored top bits; otherwise both read back as written.
        const uint32_t count = ends ? 0 : row.count;
        const uint32_t source = ends ? row.source_after : row.source;
        EXPECT_EQ(m.bus.read32(reg(0, Hsdma::k_count_lo)), count);
        EXPECT_EQ(m.bus.read32(reg(0, Hsdma::k_source_lo)), source);
        EXPECT_TRUE(m.starts.empty());
    }
}

TEST(HsdmaTest, Channel1StartsABlockWhenBit0OfEnableRises) {
    struct Row {
        std::vector<uint16_t> enables;
        std::size_t starts;
    };
    // A block starts when bit 0 goes from 0 to 1: 3 then 1 keeps the bit set and gives one start,
    // while 1, 0, 1 gives two.
    const Row rows[] = {
        {{1}, 1}, {{1, 1}, 1}, {{1, 0, 1}, 2}, {{0x0003, 0x0001}, 1}, {{0x0002, 0x0000}, 0}, {{0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.enables));
        Machine m;
        m.bus.write32(reg(1, Hsdma::k_count_lo), 0xFF000100);
        m.bus.write32(reg(1, Hsdma::k_source_lo), 0xF0123456);
        for (uint16_t value : row.enables)
            m.bus.write16(reg(1, Hsdma::k_enable), value);
        // Nothing completes a block here, so repeated starts carry the same source and count. The
        // ignored top bits are gone from both: 0xFF000100 arrives as 0x100.
        EXPECT_EQ(m.starts, std::vector<Start>(row.starts, Start{&m.bus, 0x0123456, 0x100}));
        EXPECT_FALSE(m.hsdma.ch0_enabled());
    }
}

// No byte handlers: a byte at either address of a register lands in the whole register.
TEST(HsdmaTest, ByteWritesFillTheWholeRegister) {
    struct Row {
        uint32_t address;
        bool ch0_enabled;
        std::size_t starts;
    };
    // 0x04822D and 0x04823D are the odd addresses of the enable registers of channels 0 and 1; the
    // byte 0x01 still sets bit 0 there, not bit 8.
    constexpr Row rows[] = {{0x04822C, true, 0}, {0x04822D, true, 0}, {0x04823D, false, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address);
        Machine m;
        m.bus.write8(row.address, 0x01);
        EXPECT_EQ(m.bus.read16(row.address & ~1u), 0x0001);
        EXPECT_EQ(m.hsdma.ch0_enabled(), row.ch0_enabled);
        EXPECT_EQ(m.starts.size(), row.starts);
    }
}

TEST(HsdmaTest, FlagsStayClearAndChannels2And3OnlyStore) {
    Machine m;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        m.bus.write16(reg(c, Hsdma::k_flags), 0xFFFF);
        m.bus.write8(reg(c, Hsdma::k_flags) + 1, 0xFF);
        EXPECT_EQ(m.bus.read16(reg(c, Hsdma::k_flags)), 0);
    }
    for (int c = 2; c < 4; ++c) {
        // Values differ by register and channel (channel 2 starts at 0x1113, channel 3 at 0x1114)
        // and are read back only after all are written, so two registers sharing storage would
        // show.
        for (std::size_t r = 0; r < Hsdma::k_flags; ++r)
            m.bus.write16(reg(c, r), static_cast<uint16_t>(0x1111 * (r + 1) + c));
    }
    for (int c = 2; c < 4; ++c) {
        for (std::size_t r = 0; r < Hsdma::k_flags; ++r) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " register " << r);
            EXPECT_EQ(m.bus.read16(reg(c, r)), 0x1111 * (r + 1) + c);
        }
    }
    Hsdma::State expected;
    expected.regs[2] = m.hsdma.state.regs[2];
    expected.regs[3] = m.hsdma.state.regs[3];
    EXPECT_EQ(m.hsdma.state, expected);  // channels 0 and 1 untouched
    m.drain();
    EXPECT_TRUE(m.sunk.empty());
    EXPECT_TRUE(m.starts.empty());
}

TEST(HsdmaTest, CompleteCh1DisablesAndClearsTheCount) {
    Machine m;
    m.bus.write32(reg(1, Hsdma::k_count_lo), 0x123456);
    m.bus.write32(reg(1, Hsdma::k_source_lo), 0x100200);
    m.bus.write16(reg(1, Hsdma::k_enable), 0x0003);
    ASSERT_EQ(m.starts.size(), 1u);

    m.hsdma.complete_ch1();
    EXPECT_FALSE(m.hsdma.state.ch1_enabled);
    EXPECT_EQ(m.hsdma.state.ch1_count, 0u);
    // Completion clears bit 0 alone; bit 1 and the source survive.
    EXPECT_EQ(m.bus.read16(reg(1, Hsdma::k_enable)), 0x0002);
    EXPECT_EQ(m.bus.read32(reg(1, Hsdma::k_count_lo)), 0u);
    EXPECT_EQ(m.bus.read32(reg(1, Hsdma::k_source_lo)), 0x100200u);

    // Bit 0 was cleared by the completion, so this write is a rising edge again. The hook gets
    // count 0 because the count was not rewritten.
    m.bus.write16(reg(1, Hsdma::k_enable), 0x0001);  // the next block
    EXPECT_EQ(m.starts.back(), (Start{&m.bus, 0x100200, 0}));
    EXPECT_EQ(m.starts.size(), 2u);
}

TEST(HsdmaTest, ResetClearsEverythingButTheStartHook) {
    Machine m;
    // This fill also sets bit 0 of channel 1's enable, which makes the first of the two starts
    // counted at the end.
    for (int c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < Hsdma::k_flags; ++r)
            m.bus.write16(reg(c, r), 0x0101);
    }
    m.hsdma.reset();
    EXPECT_EQ(m.hsdma.state, Hsdma::State{});
    EXPECT_EQ(m.bus.read16(reg(1, Hsdma::k_count_lo)), 0);

    m.bus.write16(reg(0, Hsdma::k_count_lo), 1);
    m.bus.write16(reg(0, Hsdma::k_enable), 1);
    m.drain();
    // Calls the hook only if reset also forgot that the channel was enabled; otherwise there would
    // be no rising edge.
    m.bus.write16(reg(1, Hsdma::k_enable), 1);
    EXPECT_TRUE(m.hsdma.take_ch0_end());
    EXPECT_EQ(m.starts.size(), 2u);
}

}  // namespace
}  // namespace vantle

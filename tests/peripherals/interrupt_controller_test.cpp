/*
 * Checks how the interrupt controller turns flags, enable bits, priorities and level overrides
 * into requests to the CPU. The fixture's callback only appends vector and level to a list, so no
 * request is ever taken and a source that stays flagged can be asked for again. Tests write
 * registers through the bus, raise sources, dispatch at a chosen CPU level, and then compare the
 * list as a whole, order and repeats included. A table of sources checks the register layout,
 * tables of steps check the rules between sources, and a last test covers construction, attach and
 * reset.
 */
#include "peripherals/interrupt_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus.h"

namespace vantle {
namespace {

using Requests = std::vector<std::pair<int32_t, int32_t>>;

// A controller on a real bus whose CPU side only records what it is asked to enter.
struct Fixture {
    // The callback captures this, so the fixture must not be copied or moved. The list is already
    // constructed when this body runs, so a request made as early as attach would be recorded.
    Fixture() {
        intc.attach(bus, [this](int32_t vector, int32_t level) { requests.emplace_back(vector, level); });
    }
    Bus bus{0x40000, 0x80000};
    InterruptController intc;
    Requests requests;
};

// Where one source lives in the registers. The priority field starts at bit 0 or bit 4 of its
// byte, and several sources may share it, as 23 to 26 do; enable and flag bits belong to one
// source each.
struct SourceRow {
    int32_t source;
    int32_t vector;
    uint32_t priority_address;
    int priority_shift;
    uint32_t enable_address;
    int enable_bit;
    uint32_t flag_address;
    int flag_bit;
};

// Each flag sits 0x10 above its enable byte, at the same bit. Vectors do not simply follow the
// source numbers: source 10 has vector 26 and source 11 has vector 30.
constexpr SourceRow k_source_rows[] = {
    {0, 16, 0x040260, 0, 0x040270, 0, 0x040280, 0},  {1, 17, 0x040260, 4, 0x040270, 1, 0x040280, 1},
    {2, 18, 0x040261, 0, 0x040270, 2, 0x040280, 2},  {3, 19, 0x040261, 4, 0x040270, 3, 0x040280, 3},
    {4, 20, 0x040262, 0, 0x040270, 4, 0x040280, 4},  {5, 21, 0x040262, 4, 0x040270, 5, 0x040280, 5},
    {6, 22, 0x040263, 0, 0x040271, 0, 0x040281, 0},  {7, 23, 0x040263, 4, 0x040271, 1, 0x040281, 1},
    {8, 24, 0x040264, 0, 0x040271, 2, 0x040281, 2},  {9, 25, 0x040264, 4, 0x040271, 3, 0x040281, 3},
    {10, 26, 0x040265, 0, 0x040271, 4, 0x040281, 4}, {11, 30, 0x040266, 0, 0x040272, 2, 0x040282, 2},
    {12, 31, 0x040266, 0, 0x040272, 3, 0x040282, 3}, {13, 34, 0x040266, 4, 0x040272, 6, 0x040282, 6},
    {14, 35, 0x040266, 4, 0x040272, 7, 0x040282, 7}, {15, 38, 0x040267, 0, 0x040273, 2, 0x040283, 2},
    {16, 39, 0x040267, 0, 0x040273, 3, 0x040283, 3}, {17, 42, 0x040267, 4, 0x040273, 6, 0x040283, 6},
    {18, 43, 0x040267, 4, 0x040273, 7, 0x040283, 7}, {19, 46, 0x040268, 0, 0x040274, 2, 0x040284, 2},
    {20, 47, 0x040268, 0, 0x040274, 3, 0x040284, 3}, {21, 50, 0x040268, 4, 0x040274, 6, 0x040284, 6},
    {22, 51, 0x040268, 4, 0x040274, 7, 0x040284, 7}, {23, 52, 0x040269, 0, 0x040275, 0, 0x040285, 0},
    {24, 53, 0x040269, 0, 0x040275, 1, 0x040285, 1}, {25, 54, 0x040269, 0, 0x040275, 2, 0x040285, 2},
    {26, 55, 0x040269, 0, 0x040275, 3, 0x040285, 3}, {27, 56, 0x040269, 4, 0x040276, 0, 0x040286, 0},
    {28, 57, 0x040269, 4, 0x040276, 1, 0x040286, 1}, {29, 58, 0x040269, 4, 0x040276, 2, 0x040286, 2},
    {30, 60, 0x04026A, 0, 0x040276, 3, 0x040286, 3}, {31, 61, 0x04026A, 0, 0x040276, 4, 0x040286, 4},
    {32, 62, 0x04026A, 0, 0x040276, 5, 0x040286, 5}, {33, 64, 0x04026A, 4, 0x040277, 0, 0x040287, 0},
    {34, 65, 0x04026B, 0, 0x040277, 1, 0x040287, 1}, {35, 68, 0x04026C, 0, 0x040277, 2, 0x040287, 2},
    {36, 69, 0x04026C, 4, 0x040277, 3, 0x040287, 3}, {37, 70, 0x04026D, 0, 0x040277, 4, 0x040287, 4},
    {38, 71, 0x04026D, 4, 0x040277, 5, 0x040287, 5},
};

// Each source flags only its own bit, is held back by a neighbouring priority field or enable bit, and is
// presented with its own vector once its own field and bit are set.
TEST(InterruptControllerTest, EverySourceUsesItsOwnFieldsAndVector) {
    // A source added to the controller without a row here fails at once instead of going untested.
    ASSERT_EQ(std::size(k_source_rows), static_cast<size_t>(k_interrupt_source_count));
    for (const SourceRow& row : k_source_rows) {
        SCOPED_TRACE("source " + std::to_string(row.source));
        Fixture f;
        // Writes level 5 into the other field of the byte: 0x50 when the source's own field is at
        // bit 0, 0x05 when it is at bit 4. The source itself keeps priority 0.
        f.bus.write8(row.priority_address, static_cast<uint8_t>(5 << (4 - row.priority_shift)));
        // Enables every neighbour and leaves out the source's own bit, so bit 0 gives 0xFE.
        f.bus.write8(row.enable_address, static_cast<uint8_t>(~(1 << row.enable_bit)));
        f.intc.raise(static_cast<IrqSource>(row.source));
        f.intc.dispatch(0);
        EXPECT_TRUE(f.requests.empty());
        // All eight flag bytes are read, so a flag set in the wrong byte is caught as well as a
        // missing one.
        for (uint32_t address = 0x040280; address < 0x040288; ++address) {
            const uint8_t expected =
                address == row.flag_address ? static_cast<uint8_t>(1 << row.flag_bit) : 0;
            EXPECT_EQ(f.bus.read8(address), expected) << std::hex << address;
        }

        f.bus.write8(row.priority_address, static_cast<uint8_t>(5 << row.priority_shift));
        f.bus.write8(row.enable_address, static_cast<uint8_t>(1 << row.enable_bit));
        // Asks for the source by both routes. The register writes made the controller dirty, so
        // dispatch finds the flag raised earlier, and the raise after it makes a request of its
        // own. That is why the same pair is expected twice.
        f.intc.dispatch(0);
        f.intc.raise(static_cast<IrqSource>(row.source));
        EXPECT_EQ(f.requests, (Requests{{row.vector, 5}, {row.vector, 5}}));
    }
}

enum class Op { write8, write16, raise, raise_at, dispatch, expect16 };

// `a` is read according to the operation. `b` carries the value for writes and expectations and
// the override level for raise_at; raise and dispatch leave it at 0.
struct Step {
    Op op;
    int64_t a;      // address, source number or CPU level
    int64_t b = 0;  // value or level
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // Every request of the whole scenario in order, those made by raise itself included. A raise
    // that gets through also leaves the controller dirty, so the next dispatch repeats it: raise
    // then dispatch at level 0 gives two entries, and a second dispatch adds none until a register
    // write that counts.
    Requests expected;
};

// Source 23 (8-bit timer 0) takes its level from 0x040269 bits 0-2 and its enable from 0x040275 bit 0.
const std::vector<Scenario> k_scenarios = {
    {"a source raised while disabled only flags; enabling it later delivers it",
     {{Op::write8, 0x040269, 0x03},
      {Op::raise, 23},
      {Op::expect16, 0x040284, 0x0100},
      {Op::dispatch, 0},
      {Op::write8, 0x040275, 0x01},
      {Op::dispatch, 0}},
     {{52, 3}}},
    {"an enabled source is requested at once by raise",
     {{Op::write8, 0x040269, 0x03}, {Op::write8, 0x040275, 0x01}, {Op::raise, 23}},
     {{52, 3}}},
    {"two sources at the same level: the lower source number wins",
     {{Op::write8, 0x040269, 0x33},
      {Op::raise, 27},
      {Op::raise, 25},
      {Op::write8, 0x040275, 0x04},
      {Op::write8, 0x040276, 0x01},
      {Op::dispatch, 0}},
     {{54, 3}}},
    {"a higher level beats a lower source number",
     {{Op::write8, 0x040269, 0x52},
      {Op::raise, 23},
      {Op::raise, 27},
      {Op::write16, 0x040276, 0x0001},
      {Op::write8, 0x040275, 0x01},
      {Op::dispatch, 0}},
     {{56, 5}}},
    {"a source at the CPU's level waits until the level drops",
     {{Op::write8, 0x040269, 0x03},
      {Op::write8, 0x040275, 0x01},
      {Op::raise, 23},
      {Op::dispatch, 3},
      {Op::dispatch, 3},
      {Op::dispatch, 4},
      {Op::dispatch, 2}},
     {{52, 3}, {52, 3}}},
    {"priority 0 flags but never delivers, until a level override is given",
     {{Op::write8, 0x040275, 0x01},
      {Op::raise, 23},
      {Op::dispatch, 0},
      {Op::raise_at, 23, 4},
      {Op::dispatch, 0}},
     {{52, 4}, {52, 4}}},
    {"a refused request is offered again only once something marks the controller dirty",
     {{Op::write8, 0x040269, 0x03},
      {Op::write8, 0x040275, 0x01},
      {Op::raise, 23},
      {Op::dispatch, 0},
      {Op::dispatch, 0},
      {Op::write8, 0x040288, 0xAA},
      {Op::write16, 0x04026E, 0x1234},
      {Op::write8, 0x04029F, 0x00},
      {Op::dispatch, 0},
      {Op::write8, 0x040269, 0x03},
      {Op::dispatch, 0}},
     {{52, 3}, {52, 3}, {52, 3}}},
    {"write-one-to-clear: writing 0x01 to 0x040285 clears only 8-bit timer 0's flag",
     {{Op::raise, 23},
      {Op::raise, 24},
      {Op::raise, 25},
      {Op::write8, 0x04029F, 0x01},
      {Op::write8, 0x040285, 0x01},
      {Op::expect16, 0x040284, 0x0600}},
     {}},
    {"direct mode: writing 0x01 to 0x040285 sets bit 0 and clears the others",
     {{Op::raise, 24}, {Op::raise, 25}, {Op::write8, 0x040285, 0x01}, {Op::expect16, 0x040284, 0x0100}},
     {}},
    {"a halfword write clears flags in both bytes",
     {{Op::raise, 19},
      {Op::raise, 23},
      {Op::write8, 0x04029F, 0x01},
      {Op::write16, 0x040284, 0x0104},
      {Op::expect16, 0x040284, 0x0000}},
     {}},
    {"a level override lasts while the flag stays set and goes when the flag is cleared",
     {{Op::write8, 0x040263, 0x20},
      {Op::write8, 0x040271, 0x02},
      {Op::raise_at, 7, 1},
      {Op::write8, 0x040281, 0x02},
      {Op::dispatch, 0},
      {Op::write8, 0x040281, 0x00},
      {Op::write8, 0x040281, 0x02},
      {Op::dispatch, 0}},
     {{23, 1}, {23, 1}, {23, 2}}},
    {"write-one-to-clear: a level override goes with its own flag only",
     {{Op::write8, 0x040263, 0x20},
      {Op::write8, 0x040271, 0x02},
      {Op::write8, 0x04029F, 0x01},
      {Op::raise_at, 7, 1},
      {Op::write8, 0x040281, 0x01},
      {Op::dispatch, 0},
      {Op::write8, 0x040281, 0x02},
      {Op::raise, 7},
      {Op::dispatch, 0}},
     {{23, 1}, {23, 1}, {23, 2}, {23, 2}}},
    {"a disabled source given a level override is not requested",
     {{Op::raise_at, 7, 1}, {Op::dispatch, 0}, {Op::expect16, 0x040280, 0x0200}},
     {}},
    {"storage bytes read back as written",
     {{Op::write16, 0x040288, 0xBEEF},
      {Op::write8, 0x04029E, 0x5A},
      {Op::write8, 0x04026F, 0xC3},
      {Op::expect16, 0x040288, 0xBEEF},
      {Op::expect16, 0x04029E, 0x005A},
      {Op::expect16, 0x04026E, 0xC300}},
     {}},
    {"source numbers outside the table change nothing",
     {{Op::write16, 0x040276, 0xFFFF},
      {Op::write16, 0x04026C, 0x7777},
      {Op::raise, 39},
      {Op::raise_at, -1, 3},
      {Op::expect16, 0x040286, 0x0000},
      {Op::dispatch, 0}},
     {}},
};

TEST(InterruptControllerTest, Scenarios) {
    for (const Scenario& scenario : k_scenarios) {
        SCOPED_TRACE(scenario.name);
        Fixture f;
        for (const Step& step : scenario.steps) {
            // Only the bus operations use this; for a source number or a CPU level, such as the
            // source -1, the converted value is ignored.
            const auto address = static_cast<uint32_t>(step.a);
            switch (step.op) {
                // What a write to a flag byte does depends on bit 0 of 0x04029F. With sources 23,
                // 24 and 25 raised, 0x040285 holds 0x07; writing 0x01 leaves 0x06 when that bit is
                // set, since ones clear, and 0x01 when it is not, since the byte is stored as
                // written.
                case Op::write8: f.bus.write8(address, static_cast<uint8_t>(step.b)); break;
                case Op::write16: f.bus.write16(address, static_cast<uint16_t>(step.b)); break;
                case Op::raise: f.intc.raise(static_cast<IrqSource>(step.a)); break;
                // The override replaces the priority field for as long as the flag is set. Source
                // 7 has field value 2 and is raised at level 1, giving {23, 1}; once its flag has
                // been cleared and set again, dispatch gives {23, 2}.
                case Op::raise_at:
                    f.intc.raise_at(static_cast<IrqSource>(step.a), static_cast<int32_t>(step.b));
                    break;
                // The argument is the CPU's current level, and only a source above it is
                // requested: one at level 3 is passed over at 3 and 4 and offered at 2.
                case Op::dispatch: f.intc.dispatch(static_cast<int32_t>(step.a)); break;
                // The byte at the odd address is the high half, so 0x0100 read at 0x040284 is bit
                // 0 of 0x040285.
                case Op::expect16: EXPECT_EQ(f.bus.read16(address), step.b) << std::hex << address; break;
            }
        }
        EXPECT_EQ(f.requests, scenario.expected);
    }
}

TEST(InterruptControllerTest, ConstructionAttachAndReset) {
    // Never attached to a bus, so these are the values of construction alone. Byte 63 is still 0
    // here, unlike after a reset.
    InterruptController fresh;
    EXPECT_EQ(fresh.state.regs, (std::array<uint8_t, 64>{}));
    EXPECT_EQ(fresh.state.fixed, 0u);
    EXPECT_EQ(fresh.state.last_level, 0);
    EXPECT_TRUE(fresh.state.dirty);

    Fixture f;
    EXPECT_EQ(f.intc.state.fixed, 0u);
    for (uint32_t address = 0x040260; address < 0x0402A0; address += 2)
        EXPECT_EQ(f.bus.read16(address), 0);
    // The halfwords just below and just above the 64 register bytes read 0xFFFF, so attach has
    // claimed that range and nothing beside it.
    EXPECT_EQ(f.bus.read16(0x04025E), 0xFFFF);
    EXPECT_EQ(f.bus.read16(0x0402A0), 0xFFFF);

    for (uint32_t address = 0x040260; address < 0x0402A0; address += 2)
        f.bus.write16(address, 0x5555);
    // Together with the filled registers, this gives the reset a flag and a level override to
    // remove.
    f.intc.raise_at(IrqSource::hsdma1, 6);
    // Level 9 is higher than a 3-bit priority field can hold, so no priority set by the registers
    // gets through.
    f.intc.dispatch(9);
    // Drops what was recorded before the reset, so the final comparison sees only requests made
    // after it.
    f.requests.clear();
    f.intc.reset();
    std::array<uint8_t, 64> expected{};
    // Byte 63 is the register at 0x04029F, whose bit 0 selects write-one-to-clear for the flags.
    expected[63] = 0x07;
    // Members not named in the initialiser take their defaults, so this one comparison also covers
    // the overrides, the last level and the dirty mark.
    EXPECT_EQ(f.intc.state, (InterruptController::State{.regs = expected}));

    // After a reset the flag registers are write-one-to-clear, and the CPU callback is still bound.
    f.bus.write8(0x040269, 0x02);
    // Enables both 8-bit timer sources, which share the level 2 just written.
    f.bus.write8(0x040275, 0x03);
    f.intc.raise(IrqSource::timer8_0);
    // Source 23 is still flagged at the same level and would win a dispatch by its lower number,
    // yet {53, 2} is expected here: raise asks for the source it was given and does not look for
    // the best one.
    f.intc.raise(IrqSource::timer8_1);
    f.bus.write8(0x040285, 0x01);
    EXPECT_EQ(f.bus.read8(0x040285), 0x02);
    EXPECT_EQ(f.requests, (Requests{{52, 2}, {53, 2}}));
}

}  // namespace
}  // namespace vantle

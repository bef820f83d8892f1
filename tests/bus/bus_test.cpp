/*
 * Checks the bus from outside: where an address lands, what an access costs, when the flash device
 * is called, and what is reported or told to an observer. Most tests walk a table of cases and
 * build a fresh bus for each, so cycles, reports and memory never carry over from one case to the
 * next. The table names an access kind, perform() turns it into a bus call, and the result is
 * compared with the table or with a second bus. PatternBus supplies recognisable memory contents
 * and a sink that collects reports, while ProbeFlash replaces the flash to record the calls that
 * reach it.
 */
#include "bus/bus.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bus_access.h"
#include "diag/text_format.h"
#include "flash/sst39vf.h"
#include "support/recording_observer.h"
#include "support/recording_sink.h"

namespace vantle {
namespace {

using test::Access;
using test::perform;
using test::RecordingObserver;

// Deliberately smaller than the external RAM window 0x100000-0x1FFFFF, so that addresses from
// 0x140000 up test the part of the window with no RAM behind it.
constexpr uint32_t k_ext_size = 0x40000;
// The flash starts at 0xC00000, so with this size 0xC80000 is the first address past it; many
// tables below rely on that boundary.
constexpr uint32_t k_flash_size = 0x80000;

// Width in bytes of the access. The default branch covers the three halfword kinds: Read16,
// Write16 and Fetch16.
uint32_t width_of(Access access) {
    switch (access) {
        case Access::Read8:
        case Access::Write8: return 1;
        case Access::Read32:
        case Access::Write32: return 4;
        default: return 2;
    }
}

// A bus whose three memories hold distinct byte patterns, so a read shows where it landed.
struct PatternBus {
    // The bus keeps a pointer to this object's own sink, so a PatternBus must stay where it was
    // built: a copy's bus would still report to the original. The RAMs are filled in place, but
    // the flash pattern is built in a temporary vector and handed over through load_image.
    PatternBus(uint32_t ext_size = k_ext_size) : bus(ext_size, k_flash_size) {
        bus.sink = &sink;
        fill(bus.iram(), 0x11);
        fill(bus.ext_ram(), 0x22);
        std::vector<uint8_t> flash(k_flash_size);
        fill(flash, 0x33);
        bus.flash().load_image(0, flash.data(), k_flash_size);
    }
    // Mixing in the second offset byte makes neighbouring 256-byte blocks differ, and the salt
    // makes the three memories differ at equal offsets. For example, internal RAM offset 0x1234
    // holds 0x34 ^ 0x12 ^ 0x11 = 0x37, while offset 0x0234 holds 0x27. Bits 16 and up of the
    // offset do not enter, so the pattern repeats every 64 KiB.
    static void fill(std::vector<uint8_t>& bytes, uint8_t salt) {
        for (uint32_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ salt);
    }
    // Little-endian value of `width` bytes at `offset` of a region; missing bytes read 0xFF.
    uint32_t expected(Region region, uint32_t offset, uint32_t width) {
        // These values stay as they are for I/O and unmapped addresses: with size 0 no byte passes
        // the bounds check below, so the null base is never read and the result is all ones in the
        // given width.
        const uint8_t* base = nullptr;
        uint32_t size = 0;
        switch (region) {
            case Region::internal_ram:
                base = bus.iram().data(), size = static_cast<uint32_t>(bus.iram().size());
                break;
            case Region::external_ram:
                base = bus.ext_ram().data(), size = static_cast<uint32_t>(bus.ext_ram().size());
                break;
            case Region::flash: base = bus.flash().data(), size = bus.flash().size(); break;
            case Region::io:
            case Region::unmapped: break;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            // The bound is tested per byte, so a value that straddles the end of a region is part
            // memory and part 0xFF.
            const uint32_t byte = offset + i < size ? base[offset + i] : 0xFF;
            value |= byte << (8 * i);
        }
        return value;
    }

    Bus bus;
    test::RecordingSink sink;
};

// The region and offset say which storage must answer; for an unmapped region the offset plays no
// part in the expected value.
struct ReadCase {
    Access access;
    uint32_t address;
    Region region;
    uint32_t offset;
};

// Expected values are computed from the bus's own memories, so the table needs to name just a
// place. A halfword read at 0x002002 must land on internal RAM offset 2, whose bytes 0x13 and 0x12
// give 0x1213.
TEST(BusTest, ReadsDecodeTheMaskedAddress) {
    const ReadCase cases[] = {
        {Access::Read8, 0x00001234, Region::internal_ram, 0x1234},
        {Access::Read8, 0x10001234, Region::internal_ram, 0x1234},  // bits 28-31 ignored
        {Access::Read16, 0x002002, Region::internal_ram, 0x0002},   // mirror of 0x0000-0x0FFF
        {Access::Read16, 0x002FFE, Region::internal_ram, 0x0FFE},
        {Access::Read16, 0x003000, Region::unmapped, 0},
        {Access::Read32, 0x001FFC, Region::internal_ram, 0x1FFC},
        {Access::Read32, 0x02FFFC, Region::unmapped, 0},
        {Access::Read16, 0x080000, Region::unmapped, 0},
        {Access::Read16, 0x100000, Region::external_ram, 0},
        {Access::Read32, 0xF013FFFC, Region::external_ram, 0x3FFFC},
        {Access::Read16, 0x140000, Region::unmapped, 0},  // window beyond the RAM
        {Access::Read8, 0x1FFFFF, Region::unmapped, 0},
        {Access::Read32, 0x200000, Region::unmapped, 0},
        {Access::Read32, 0xBFFFFC, Region::unmapped, 0},
        {Access::Read8, 0xC00001, Region::flash, 1},
        {Access::Read16, 0xC7FFFE, Region::flash, 0x7FFFE},
        {Access::Read32, 0xC00004, Region::flash, 4},
        {Access::Read16, 0xC80000, Region::unmapped, 0},
        {Access::Read8, 0x0FFFFFFF, Region::unmapped, 0},
        {Access::Fetch16, 0x000001, Region::internal_ram, 0},  // bit 0 ignored
        {Access::Fetch16, 0x002FFF, Region::internal_ram, 0x0FFE},
        {Access::Fetch16, 0x003000, Region::unmapped, 0},
        {Access::Fetch16, 0x100002, Region::external_ram, 2},
        {Access::Fetch16, 0x140000, Region::unmapped, 0},
        {Access::Fetch16, 0xC00101, Region::flash, 0x100},
        {Access::Fetch16, 0xC80000, Region::unmapped, 0},
    };
    for (const ReadCase& c : cases) {
        PatternBus p;
        const uint32_t width = c.access == Access::Fetch16 ? 2 : width_of(c.access);
        EXPECT_EQ(perform(p.bus, c.access, c.address), p.expected(c.region, c.offset, width))
            << format("access {} at 0x{:08X}", static_cast<int>(c.access), c.address);
        // Reading unmapped space gives ones silently; it is not reported as a fault.
        EXPECT_TRUE(p.sink.reports.empty());
    }
}

// The region and offset say where the written bytes must appear.
struct WriteCase {
    Access access;
    uint32_t address;
    Region region;  // None: no memory changes
    uint32_t offset;
};

// Snapshots the three memories, applies the expected change to the copies, then performs the write
// and compares everything. A write that also touched a mirror's neighbour or another memory would
// show up in the full comparison.
TEST(BusTest, WritesReachOnlyTheDecodedBytes) {
    const WriteCase cases[] = {
        {Access::Write8, 0x10001234, Region::internal_ram, 0x1234},
        {Access::Write16, 0x002002, Region::internal_ram, 0x0002},
        {Access::Write32, 0x002FFC, Region::internal_ram, 0x0FFC},
        {Access::Write16, 0x003000, Region::unmapped, 0},
        {Access::Write32, 0x13FFFC, Region::external_ram, 0x3FFFC},
        {Access::Write8, 0x100005, Region::external_ram, 5},
        {Access::Write16, 0x140000, Region::unmapped, 0},
        {Access::Write8, 0x0FFFFF, Region::unmapped, 0},
        {Access::Write32, 0x080000, Region::unmapped, 0},
        {Access::Write32, 0xC00000, Region::unmapped, 0},  // the plain ROM ignores writes
    };
    constexpr uint32_t k_value = 0xA1B2C3D4;
    for (const WriteCase& c : cases) {
        PatternBus p;
        const std::vector<uint8_t> iram = p.bus.iram();
        const std::vector<uint8_t> ext = p.bus.ext_ram();
        // The flash is exposed as a pointer and a size, so its snapshot is copied out by range.
        const std::vector<uint8_t> flash(p.bus.flash().data(), p.bus.flash().data() + k_flash_size);
        std::vector<uint8_t> want_iram = iram;
        std::vector<uint8_t> want_ext = ext;
        // Null when the write must be lost; the wanted copies then stay equal to the snapshots,
        // and the comparison proves that nothing changed.
        std::vector<uint8_t>* target = c.region == Region::internal_ram   ? &want_iram
                                       : c.region == Region::external_ram ? &want_ext
                                                                          : nullptr;
        if (target != nullptr) {
            // Low byte first, as many bytes as the access is wide: a halfword write of this value
            // at offset 2 leaves 0xD4 there and 0xC3 at offset 3. The loop has no bounds check, so
            // a row's offset plus its width must fit the RAM; the 0x3FFFC row uses exactly the
            // last four bytes.
            for (uint32_t i = 0; i < width_of(c.access); ++i)
                (*target)[c.offset + i] = static_cast<uint8_t>(k_value >> (8 * i));
        }
        perform(p.bus, c.access, c.address, k_value);
        const std::string where = format("access {} at 0x{:08X}", static_cast<int>(c.access), c.address);
        EXPECT_EQ(p.bus.iram(), want_iram) << where;
        EXPECT_EQ(p.bus.ext_ram(), want_ext) << where;
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), p.bus.flash().data())) << where;
    }
}

// Writes in one width and reads in another, so a byte order mistake cannot cancel out. After the
// word write, 0x44 is at the lowest address and the upper halfword reads 0x1122; the two halfword
// writes then join into one word with the second as its high half.
TEST(BusTest, ByteOrderIsLittleEndian) {
    Bus bus(k_ext_size, k_flash_size);
    bus.write32(0x100010, 0x11223344);
    EXPECT_EQ(bus.read8(0x100010), 0x44);
    EXPECT_EQ(bus.read8(0x100013), 0x11);
    EXPECT_EQ(bus.read16(0x100012), 0x1122);
    bus.write16(0x000100, 0xBEEF);
    bus.write16(0x000102, 0xDEAD);
    EXPECT_EQ(bus.read32(0x000100), 0xDEADBEEFu);
}

// Wait settings and scale go into the bus before the access; the charge is the number of cycles
// the access must add.
struct ChargeCase {
    Access access;
    uint32_t address;
    int32_t ext_wait;
    int32_t flash_wait;
    int32_t scale;
    uint32_t charge;
};

// In external RAM and flash a read or fetch costs the wait plus 1 and a write the wait plus 2; a
// word access pays twice, and the scale multiplies the total. A word write to flash at wait 5 and
// scale 2 is therefore 2 * (5 + 2) * 2 = 28. Elsewhere data accesses are free, but a fetch still
// costs 1. The external window is charged over its full length, the flash just up to the size of
// its device.
TEST(BusTest, ChargesWaitCyclesPerAccessKind) {
    const ChargeCase cases[] = {
        {Access::Read8, 0x100000, 2, 2, 1, 3},
        {Access::Read16, 0x100000, 2, 2, 1, 3},
        {Access::Write8, 0x100000, 2, 2, 1, 4},
        {Access::Write16, 0x100000, 2, 2, 1, 4},
        {Access::Read32, 0x100000, 2, 2, 1, 6},
        {Access::Write32, 0x100000, 2, 2, 1, 8},
        {Access::Read16, 0x140000, 2, 2, 1, 3},  // beyond the RAM, still charged
        {Access::Write32, 0x1FFFFC, 7, 0, 1, 18},
        {Access::Read16, 0x100000, 0, 7, 3, 3},  // the scale multiplies every charge
        {Access::Read16, 0xC00000, 0, 5, 1, 6},
        {Access::Read32, 0xC00000, 0, 5, 1, 12},
        {Access::Write8, 0xC00001, 0, 5, 1, 7},
        {Access::Write32, 0xC00000, 0, 5, 2, 28},
        {Access::Read16, 0xC80000, 0, 5, 1, 0},  // beyond the flash: no charge
        {Access::Read16, 0x000000, 7, 7, 1, 0},
        {Access::Write32, 0x002000, 7, 7, 1, 0},
        {Access::Read32, 0x040000, 7, 7, 1, 0},
        {Access::Write16, 0x048000, 7, 7, 1, 0},
        {Access::Read16, 0x200000, 7, 7, 1, 0},
        {Access::Fetch16, 0x000000, 7, 7, 1, 1},
        {Access::Fetch16, 0x002800, 7, 7, 1, 1},
        {Access::Fetch16, 0x100000, 4, 7, 1, 5},
        {Access::Fetch16, 0x140000, 4, 7, 1, 5},
        {Access::Fetch16, 0xC00000, 7, 3, 2, 8},
        {Access::Fetch16, 0x040000, 7, 7, 1, 1},  // I/O window: never fetched from
        {Access::Fetch16, 0xC80000, 7, 7, 1, 1},
        {Access::Fetch16, 0x003000, 7, 7, 1, 1},
    };
    for (const ChargeCase& c : cases) {
        Bus bus(k_ext_size, k_flash_size);
        bus.ext_ram_wait = c.ext_wait;
        bus.flash_wait = c.flash_wait;
        bus.cycle_scale = c.scale;
        // A nonzero start shows that the charge is added to the counter and does not replace it.
        bus.cycles = 1000;
        perform(bus, c.access, c.address);
        EXPECT_EQ(bus.cycles - 1000, c.charge)
            << format("access {} at 0x{:06X}", static_cast<int>(c.access), c.address);
    }
}

// Logs what the bus asks of the device, so a test can tell the direct array path from a device call.
class ProbeFlash final : public FlashDevice {
  public:
    explicit ProbeFlash(uint32_t capacity) : FlashDevice(capacity) {}
    // The answer carries the offset in its low 12 bits and cannot be mistaken for the array bytes
    // the test plants: offset 0x10 gives 0xA010 where the array holds 0x2211.
    uint16_t read16(uint32_t offset) override {
        log.push_back(format("read16({:X})", offset));
        return static_cast<uint16_t>(0xA000 | (offset & 0xFFF));
    }
    // A fixed value, unlike the planted array bytes, marks a byte that came from the device call.
    uint8_t read8(uint32_t offset) override {
        log.push_back(format("read8({:X})", offset));
        return 0x77;
    }
    // Records the call and leaves the array untouched, so the tests judge the bus by the offset
    // and value it passed on.
    void write16(uint32_t offset, uint16_t value) override {
        log.push_back(format("write16({:X},{:04X})", offset, value));
    }
    // Does nothing, so a test that wants array contents must write them through data().
    void load_image(uint32_t, const uint8_t*, uint32_t) override {}
    // Lets a test choose the state that the bus looks at when it decides between reading the array
    // and calling the device.
    void set_array_mode(bool on) { array_mode_ = on; }

    std::vector<std::string> log;
};

// The calls are the complete log in order, so an extra, missing or swapped device call fails the
// row. The result of a write row is 0 because perform() returns that for writes.
struct FlashWindowCase {
    bool array_mode;
    Access access;
    uint32_t address;
    uint32_t value;
    std::vector<std::string> calls;
    uint32_t result;
};

// A word is split into two halfword calls, low half first: 0xA010 and 0xA012 combine to
// 0xA012A010. A byte write reaches the device as a halfword with the byte in both halves and its
// odd offset kept, so 0xAB at 0xC00001 arrives as write16(1,ABAB). Writes go to the device even in
// array mode, since that is how commands get in. Past the array the device is not called at all.
TEST(BusTest, FlashWindowReadsTheArrayInArrayModeAndCallsTheDeviceOtherwise) {
    const FlashWindowCase cases[] = {
        {true, Access::Read16, 0xC00010, 0, {}, 0x2211},
        {true, Access::Read32, 0xC00010, 0, {}, 0x44332211},
        {true, Access::Read8, 0xC00011, 0, {}, 0x22},
        {false, Access::Read16, 0xC00010, 0, {"read16(10)"}, 0xA010},
        {false, Access::Read32, 0xC00010, 0, {"read16(10)", "read16(12)"}, 0xA012A010},
        {false, Access::Read8, 0xC00011, 0, {"read8(11)"}, 0x77},
        {false, Access::Fetch16, 0xC00010, 0, {}, 0x2211},  // whatever the command state
        {true, Access::Write8, 0xC00001, 0xAB, {"write16(1,ABAB)"}, 0},
        {true, Access::Write8, 0xC0AAAA, 0xAA, {"write16(AAAA,AAAA)"}, 0},
        {true, Access::Write16, 0xC00010, 0x1234, {"write16(10,1234)"}, 0},
        {true, Access::Write32, 0xC00010, 0x89ABCDEF, {"write16(10,CDEF)", "write16(12,89AB)"}, 0},
        {true, Access::Write16, 0xC80000, 0x1234, {}, 0},
        {false, Access::Read16, 0xC80000, 0, {}, 0xFFFF},
    };
    for (const FlashWindowCase& c : cases) {
        Bus bus(k_ext_size, k_flash_size);
        auto device = std::make_unique<ProbeFlash>(k_flash_size);
        // Taken before ownership moves into the bus; moving the unique_ptr does not move the
        // object, so the reference stays good while the bus holds the device.
        ProbeFlash& probe = *device;
        const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
        // Planted at offset 0x10, which is where the read rows at 0xC00010 and 0xC00011 look.
        std::copy(std::begin(bytes), std::end(bytes), probe.data() + 0x10);
        probe.set_array_mode(c.array_mode);
        bus.install_flash(std::move(device));
        const std::string where = format("access {} at 0x{:06X}", static_cast<int>(c.access), c.address);
        EXPECT_EQ(perform(bus, c.access, c.address, c.value), c.result) << where;
        EXPECT_EQ(probe.log, c.calls) << where;
    }
}

// The flash window follows the size of the installed device, not the size given to the Bus
// constructor. Address 0xD00000 is offset 0x100000, beyond the original 512 KiB but inside the new
// 2 MiB.
TEST(BusTest, InstalledFlashDeviceServesTheWholeWindowItDeclares) {
    PatternBus p;
    auto device = Sst39vf::for_flash_size(0x200000);
    const uint8_t bytes[] = {0x5A, 0xA5};
    device->load_image(0x100000, bytes, 2);
    p.bus.install_flash(std::move(device));
    p.bus.cycles = 0;
    EXPECT_EQ(p.bus.read16(0xD00000), 0xA55A);
    EXPECT_EQ(p.bus.cycles, 3u);
    // The first address past the new device reads as ones, and the counter stays at 3 because
    // nothing is charged there.
    EXPECT_EQ(p.bus.read16(0xE00000), 0xFFFF);
    EXPECT_EQ(p.bus.cycles, 3u);
    EXPECT_EQ(p.bus.flash().size(), 0x200000u);
}

// FAIL() is reached when install_flash returns normally. The checks after the catch go through the
// old device, so they also prove that its pointer was not replaced before the exception was
// thrown.
TEST(BusTest, InstallingNoDeviceIsRefusedAndKeepsTheOldOne) {
    Bus bus(k_ext_size, k_flash_size);
    try {
        bus.install_flash(nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bus::install_flash: no device");
    }
    EXPECT_EQ(bus.flash().size(), k_flash_size);
    EXPECT_EQ(bus.read16(0xC00000), 0xFFFF);
}

// The three writes form the chip's command sequence for entering ID mode; byte offsets 0xAAAA and
// 0x5554 are halfword addresses 0x5555 and 0x2AAA. In that mode the halfwords at offsets 0 and 2
// read 0x00BF and 0x2780 instead of the array, so the byte at offset 3 is 0x27. A fetch still gets
// the erased array's 0xFFFF.
TEST(BusTest, SoftwareIdModeIsSeenByDataReadsButNotByFetches) {
    Bus bus(k_ext_size, k_flash_size);
    bus.install_flash(Sst39vf::for_flash_size(k_flash_size));
    bus.write8(0xC0AAAA, 0xAA);  // a byte write counts as an unlock cycle
    bus.write16(0xC05554, 0x55);
    bus.write16(0xC0AAAA, 0x90);
    EXPECT_EQ(bus.read16(0xC00000), 0x00BF);
    EXPECT_EQ(bus.read32(0xC00000), 0x278000BFu);
    EXPECT_EQ(bus.read8(0xC00003), 0x27);
    EXPECT_EQ(bus.fetch16(0xC00002), 0xFFFF);
    // Writing 0xF0 leaves ID mode, here from an arbitrary odd address, and data reads see the
    // array again.
    bus.write8(0xC12345, 0xF0);
    EXPECT_EQ(bus.read16(0xC00002), 0xFFFF);
}

// The tail is the whole content of the buffer from offset 0x3FFC, three bytes long, so it shows
// both stray writes and a changed buffer size.
struct PartialCase {
    Access access;
    uint32_t address;
    uint32_t value;
    uint32_t result;            // for reads
    std::vector<uint8_t> tail;  // ext_ram[0x3FFC..] afterwards
};

// A RAM whose size is not a multiple of four: accesses that start in it and run past its end stay in the
// buffer; the missing bytes read 0xFF and take no writes.
TEST(BusTest, AccessRunningPastTheEndOfExternalRamKeepsToTheBuffer) {
    // The last valid offset is 0x3FFE. The word write 0xAABBCCDD at 0x3FFC stores 0xDD, 0xCC and
    // 0xBB and loses 0xAA; the halfword write 0x1234 at 0x3FFE stores just 0x34. Offset 0x3FFF is
    // in the window but outside the buffer, so a byte access there reads 0xFF or is lost.
    const PartialCase cases[] = {
        {Access::Read32, 0x103FFC, 0, 0xFF030201, {1, 2, 3}},
        {Access::Read16, 0x103FFE, 0, 0xFF03, {1, 2, 3}},
        {Access::Fetch16, 0x103FFE, 0, 0xFF03, {1, 2, 3}},
        {Access::Read8, 0x103FFF, 0, 0xFF, {1, 2, 3}},
        {Access::Write32, 0x103FFC, 0xAABBCCDD, 0, {0xDD, 0xCC, 0xBB}},
        {Access::Write16, 0x103FFE, 0x1234, 0, {1, 2, 0x34}},
        {Access::Write8, 0x103FFF, 0x99, 0, {1, 2, 3}},
    };
    for (const PartialCase& c : cases) {
        Bus bus(0x3FFF, k_flash_size);
        bus.ext_ram()[0x3FFC] = 1;
        bus.ext_ram()[0x3FFD] = 2;
        bus.ext_ram()[0x3FFE] = 3;
        const std::string where = format("access {} at 0x{:06X}", static_cast<int>(c.access), c.address);
        EXPECT_EQ(perform(bus, c.access, c.address, c.value), c.result) << where;
        EXPECT_EQ(std::vector<uint8_t>(bus.ext_ram().begin() + 0x3FFC, bus.ext_ram().end()), c.tail) << where;
    }
}

// The aligned address is where the access must really happen. The reported one keeps the
// misaligned low bits but drops bits 28-31, so 0xF1234567 is reported as 0x1234567 and performed
// at 0x1234564.
struct MisalignCase {
    Access access;
    uint32_t address;
    uint32_t aligned;
    const char* id;
    const char* message;
    uint32_t reported;
};

// The same access is made misaligned on one bus and aligned on an identical second bus. Result,
// cycles and both RAMs must then agree, which leaves the report and the fault latch as the
// differences between them.
TEST(BusTest, MisalignedAccessIsReportedThenPerformedAligned) {
    const MisalignCase cases[] = {
        {Access::Read16, 0x100001, 0x100000, "misalign_read16", "misaligned halfword read at 0x100001",
         0x100001},
        {Access::Read16, 0xC00003, 0xC00002, "misalign_read16", "misaligned halfword read at 0xC00003",
         0xC00003},
        {Access::Read32, 0x100002, 0x100000, "misalign_read32", "misaligned word read at 0x100002", 0x100002},
        {Access::Read32, 0x10000003, 0x000000, "misalign_read32", "misaligned word read at 0x000003",
         0x000003},
        {Access::Read32, 0xC00005, 0xC00004, "misalign_read32", "misaligned word read at 0xC00005", 0xC00005},
        {Access::Write16, 0x000FFF, 0x000FFE, "misalign_write16", "misaligned halfword write at 0x000FFF",
         0x000FFF},
        {Access::Write32, 0x100002, 0x100000, "misalign_write32", "misaligned word write at 0x100002",
         0x100002},
        {Access::Write32, 0xF1234567, 0x1234564, "misalign_write32", "misaligned word write at 0x1234567",
         0x1234567},
    };
    for (const MisalignCase& c : cases) {
        PatternBus misaligned;
        PatternBus reference;
        const std::string where = format("access {} at 0x{:08X}", static_cast<int>(c.access), c.address);
        EXPECT_EQ(perform(misaligned.bus, c.access, c.address, 0xCAFEF00D),
                  perform(reference.bus, c.access, c.aligned, 0xCAFEF00D))
            << where;
        EXPECT_EQ(misaligned.bus.cycles, reference.bus.cycles) << where;
        EXPECT_EQ(misaligned.bus.iram(), reference.bus.iram()) << where;
        EXPECT_EQ(misaligned.bus.ext_ram(), reference.bus.ext_ram()) << where;
        EXPECT_TRUE(misaligned.bus.fault_latch) << where;
        EXPECT_FALSE(reference.bus.fault_latch) << where;
        // An ASSERT, because the next line indexes the first report; it also rules out a second
        // report for the same access.
        ASSERT_EQ(misaligned.sink.reports.size(), 1u) << where;
        const DiagReport& r = misaligned.sink.reports[0];
        EXPECT_EQ(r.kind, DiagKind::Fault) << where;
        EXPECT_STREQ(r.id, c.id) << where;
        EXPECT_EQ(r.address, c.reported) << where;
        EXPECT_EQ(r.message, c.message) << where;
        EXPECT_TRUE(r.detail.empty()) << where;
    }
}

// Alignment is judged by the access's own width: a halfword at 0x100002 is aligned though it is
// not on a word boundary. Fetches drop bit 0 without a report or a latched fault.
TEST(BusTest, ByteAccessesFetchesAndAlignedAccessesAreNeverMisaligned) {
    const std::pair<Access, uint32_t> cases[] = {
        {Access::Read8, 0x100001},   {Access::Write8, 0x000003}, {Access::Fetch16, 0x000001},
        {Access::Fetch16, 0xC00003}, {Access::Read16, 0x100002}, {Access::Write32, 0x100004},
    };
    for (const auto& [access, address] : cases) {
        PatternBus p;
        perform(p.bus, access, address);
        EXPECT_TRUE(p.sink.reports.empty())
            << format("access {} at 0x{:06X}", static_cast<int>(access), address);
        EXPECT_FALSE(p.bus.fault_latch);
    }
}

// Where an address lands, for code that works on memory in bulk.
TEST(BusTest, LocateNamesTheStorageBehindAnAddress) {
    // The extent is the number of bytes that can be used from the address before the storage or
    // the gap ends. At 0x001FFE it is 2, since the mirror begins at 0x002000 and its storage
    // starts again at offset 0. For unmapped space the offset is the masked address itself, and
    // the last gap runs to 0x10000000. Past the external RAM the region is kept with extent 0,
    // whereas past the flash the address is unmapped.
    Bus bus(k_ext_size, k_flash_size);
    struct Row {
        uint32_t address;
        Region region;
        uint32_t offset;
        uint32_t extent;
    };
    const Row rows[] = {
        {0x000000, Region::internal_ram, 0x0000, 0x2000},
        {0x001FFE, Region::internal_ram, 0x1FFE, 2},
        {0x002010, Region::internal_ram, 0x0010, 0x0FF0},  // the mirror
        {0x003000, Region::unmapped, 0x003000, 0x2D000},
        {0x050140, Region::io, 0x20140, 0x2FEC0},
        {0x080000, Region::unmapped, 0x080000, 0x80000},
        {0x100000, Region::external_ram, 0, k_ext_size},
        {0x13FFFF, Region::external_ram, k_ext_size - 1, 1},
        {0x140000, Region::external_ram, k_ext_size, 0},  // in the window, past the RAM
        {0x200000, Region::unmapped, 0x200000, 0xA00000},
        {0xC00010, Region::flash, 0x10, k_flash_size - 0x10},
        {0xC80000, Region::unmapped, 0xC80000, 0xF380000},
        {0x1C00010, Region::unmapped, 0xC00010 + 0x1000000, 0xF3FFFF0 - 0x1000000},
        {0xF0000004, Region::internal_ram, 4, 0x1FFC},  // only bits 0-27 decode
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        const Placement at = bus.locate(row.address);
        EXPECT_EQ(at.region, row.region);
        EXPECT_EQ(at.offset, row.offset);
        EXPECT_EQ(at.extent, row.extent);
    }
}

// Each data access is told once, as the CPU gave it, with what it read or wrote; the access itself, its
// cycles and the memory after it are those of an unobserved bus. Fetches are not told.
TEST(BusTest, AnObserverSeesEachDataAccessAndChangesNothing) {
    // The row at 0x100101 is a misaligned word write: the observer must be given that address as
    // it stands, not the aligned one where the write lands.
    struct Row {
        Access access;
        uint32_t address;
        uint32_t value;
        bool told;
    };
    const std::vector<Row> rows = {
        {Access::Read8, 0x000123, 0, true},        {Access::Read16, 0x100246, 0, true},
        {Access::Read32, 0xC00408, 0, true},       {Access::Write8, 0x000801, 0xA5, true},
        {Access::Write16, 0x100010, 0xBEEF, true}, {Access::Write32, 0x000100, 0x12345678, true},
        {Access::Read16, 0x048180, 0, true},       {Access::Write32, 0x100101, 0x0BADF00D, true},
        {Access::Fetch16, 0xC00100, 0, false},
    };
    for (const Row& row : rows) {
        PatternBus watched;
        PatternBus plain;
        RecordingObserver observer;
        watched.bus.set_observer(&observer);
        const uint32_t got = perform(watched.bus, row.access, row.address, row.value);
        EXPECT_EQ(got, perform(plain.bus, row.access, row.address, row.value)) << row.address;
        EXPECT_EQ(watched.bus.cycles, plain.bus.cycles) << row.address;
        EXPECT_EQ(watched.bus.iram(), plain.bus.iram()) << row.address;
        EXPECT_EQ(watched.bus.ext_ram(), plain.bus.ext_ram()) << row.address;
        const bool write =
            row.access == Access::Write8 || row.access == Access::Write16 || row.access == Access::Write32;
        // A write is told with the value written and a read with the value returned, together with
        // the width in bytes. Comparing the whole list also catches an access told twice, such as
        // a word passed on as two halfwords.
        const std::vector<RecordingObserver::Seen> told = {
            {write, row.address, write ? row.value : got, width_of(row.access)}};
        EXPECT_EQ(observer.seen, row.told ? told : std::vector<RecordingObserver::Seen>{}) << row.address;
    }
}

// The CPU's loop writes the flash through write_flash16: an aligned halfword inside the array reaches the
// device as write16 sends it, and its cycles are the caller's to charge; anything else is left alone.
TEST(BusTest, WriteFlash16MakesOnlyAnAlignedHalfwordInsideTheFlash) {
    // The cost of 7 is the flash wait of 5 set below plus the 2 that a write adds. With an
    // observer attached even a suitable address is declined, because this shortcut tells the
    // observer nothing and the write would go unseen.
    struct Row {
        uint32_t address;
        bool observed;
        int32_t cost;  // -1: declined
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {0xC00010, false, 7, {"write16(10,1234)"}},
        {0xF0C00010, false, 7, {"write16(10,1234)"}},  // the top bits are ignored, as ever
        {0xC7FFFE, false, 7, {"write16(7FFFE,1234)"}},
        {0xC00011, false, -1, {}},  // misaligned: reported on the ordinary path
        {0xC80000, false, -1, {}},  // past the array
        {0x100010, false, -1, {}},  // external RAM
        {0xC00010, true, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(format("0x{:08X}", row.address));
        Bus bus(k_ext_size, k_flash_size);
        auto device = std::make_unique<ProbeFlash>(k_flash_size);
        ProbeFlash& probe = *device;
        bus.install_flash(std::move(device));
        bus.flash_wait = 5;
        RecordingObserver observer;
        if (row.observed) bus.set_observer(&observer);
        EXPECT_EQ(bus.write_flash16(row.address, 0x1234), row.cost);
        // The cost is handed back, not added here; a caller that ignored the return value would
        // lose those cycles.
        EXPECT_EQ(bus.cycles, 0u);
        EXPECT_EQ(probe.log, row.calls);
        EXPECT_TRUE(observer.seen.empty());
    }
}

// Each byte takes the name of the register listed there, in every mirror; a listed byte that no handler
// answers, or one listed twice, is refused.
TEST(BusTest, IoNamesComeFromTheRegistersListed) {
    // One registration answers for two bytes, which is why the status register at 0x048183 can be
    // named although nothing is registered at that address itself. An empty handler is enough for
    // a byte to count as answered.
    Bus bus(k_ext_size, k_flash_size);
    bus.register_io(0x048180, {});
    bus.register_io(0x048182, {});
    // The bus hands back pointers into this table, as the comparison with &rows[2] shows, so a
    // table must outlive the lookups made through it.
    const std::array<IoRegister, 3> rows{{
        {0x048180, 2, "compare A", ""},
        {0x048182, 1, "control", ""},
        {0x048183, 1, "status", ""},
    }};
    bus.name_io(rows);
    EXPECT_STREQ(bus.io_name(0x048180), "compare A");
    EXPECT_STREQ(bus.io_name(0x048181), "compare A");
    EXPECT_STREQ(bus.io_name(0x058180), "compare A");
    EXPECT_STREQ(bus.io_name(0x048182), "control");
    EXPECT_STREQ(bus.io_name(0x048183), "status");
    EXPECT_EQ(bus.io_register(0x058183), &rows[2]);
    // An I/O byte with no listed register and an address outside the I/O window both give an empty
    // string, so callers need no null check.
    EXPECT_STREQ(bus.io_name(0x048184), "");
    EXPECT_STREQ(bus.io_name(0x100000), "");

    const std::array<IoRegister, 1> unanswered{{{0x048184, 1, "unanswered", ""}}};
    EXPECT_THROW(bus.name_io(unanswered), std::runtime_error);
    // The clash is found per byte: 0x048181 is not the start of a listed register, but it is the
    // second byte of the two-byte "compare A".
    const std::array<IoRegister, 1> twice{{{0x048181, 1, "again", ""}}};
    EXPECT_THROW(bus.name_io(twice), std::runtime_error);
}

}  // namespace
}  // namespace vantle

/*
 * Flash devices are driven by lists of 16-bit writes, the way a program would issue commands, and
 * are then inspected through their state number, reads, raw array and dirty sectors. Small helpers
 * compose the lists: an unlock pair opens a command, and an erase holds a second pair before its
 * final write. Tests that need to see an erase start from a patterned array, because a new device
 * is already all 0xFF. A randomised test compares the device with a plain model after each step.
 * The plain ROM shares the interface but ignores writes and tracks no sectors.
 */
#include "flash/sst39vf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/text_format.h"
#include "flash/flat_flash_rom.h"

namespace vantle {
namespace {

// The capacities of the two parts that for_flash_size can return.
constexpr uint32_t k_2mib = 0x200000;
constexpr uint32_t k_512kib = 0x80000;

// One halfword write, with a byte offset into the device.
struct Write {
    uint32_t offset;
    uint16_t value;
};

// Byte offsets of the two unlock word addresses.
constexpr uint32_t k_5555 = 0x5555 * 2;
// Word addresses are doubled to give byte offsets: 0x5555 becomes 0xAAAA and 0x2AAA becomes
// 0x5554.
constexpr uint32_t k_2aaa = 0x2AAA * 2;

// The pair must arrive in this order. It takes the device from state 0 to 2, where the next write
// is read as a command.
const std::vector<Write> k_unlock = {{k_5555, 0xAA}, {k_2aaa, 0x55}};

// The unlock pair followed by a command byte at the first unlock address. For 0xA0 this only arms
// programming, and the caller adds a fourth write with the target and the data.
std::vector<Write> command(uint16_t byte) {
    std::vector<Write> writes = k_unlock;
    writes.push_back({k_5555, byte});
    return writes;
}

// Six writes: the 0x80 set-up, a second unlock pair, then the write that chooses the range. That
// last byte is 0x30 for a sector, 0x50 for a block and 0x10 for the whole chip, which is accepted
// only at k_5555.
std::vector<Write> erase(uint32_t offset, uint16_t byte) {
    std::vector<Write> writes = command(0x80);
    writes.insert(writes.end(), k_unlock.begin(), k_unlock.end());
    writes.push_back({offset, byte});
    return writes;
}

// Joins sequences in order. The left list is taken by value, so shared constants such as k_unlock
// are not changed.
std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes the base class, so the same sequences can be sent to the command-driven part and to the
// plain ROM.
void run(FlashDevice& device, const std::vector<Write>& writes) {
    for (const Write& w : writes)
        device.write16(w.offset, w.value);
}

// Keeps the visiting order. The tests compare the result with ascending lists, so that order
// matters too.
std::vector<uint32_t> dirty_sectors(const FlashDevice& device) {
    std::vector<uint32_t> sectors;
    device.for_each_dirty([&](uint32_t index) { sectors.push_back(index); });
    return sectors;
}

// A device whose array holds a non-erased pattern, so erases and programs show.
std::unique_ptr<Sst39vf> patterned(uint32_t flash_size) {
    auto device = Sst39vf::for_flash_size(flash_size);
    std::vector<uint8_t> bytes(device->size());
    // The value changes every 16 bytes, and the mask keeps its top bit clear, so no byte equals
    // the erased 0xFF. Offset 0x20, for example, holds 0x02.
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i >> 4) & 0x7F);
    // Loading through the image path issues no commands and marks nothing dirty, so a test starts
    // with a clean record.
    device->load_image(0, bytes.data(), device->size());
    return device;
}

struct StateCase {
    const char* name;
    std::vector<Write> writes;
    // State 0 is array mode, 1 and 2 follow the unlock writes, 3 is erase set-up, and 4 and 5
    // follow its second unlock pair. States 6 and 7 are the id and CFI modes, and 8 waits for the
    // halfword to program.
    uint8_t state;
};

TEST(Sst39vfTest, CommandSequencesWalkTheStateMachine) {
    // Only the low byte of a write is compared, and the lowest offset bit is ignored. A write that
    // does not fit drops the sequence to state 0, so the following 0xAA starts afresh. Id and CFI
    // modes differ: they hold through other writes until a 0xF0 arrives at whatever address. The
    // three-cycle exit therefore works because its unlock pair is ignored and its last write is a
    // plain reset. Offsets are reduced by the device size first, so 2 * k_2mib + k_2aaa is still
    // the second unlock address.
    const StateCase cases[] = {
        {"first unlock", {{k_5555, 0xAA}}, 1},
        {"first unlock at the odd byte of the word", {{k_5555 + 1, 0xAA}}, 1},
        {"high byte takes no part", {{k_5555, 0x12AA}}, 1},
        {"0xAA elsewhere", {{k_5555 + 2, 0xAA}}, 0},
        {"second unlock", k_unlock, 2},
        {"0x55 at the wrong address", {{k_5555, 0xAA}, {k_5555, 0x55}}, 0},
        {"start over after a broken sequence", {{k_5555, 0xAA}, {k_5555, 0x55}, {k_5555, 0xAA}}, 1},
        {"erase set-up", command(0x80), 3},
        {"software id", command(0x90), 6},
        {"cfi query", command(0x98), 7},
        {"program armed", command(0xA0), 8},
        {"unknown command", command(0x77), 0},
        {"command at the wrong address", k_unlock + std::vector<Write>{{k_2aaa, 0x90}}, 0},
        {"erase first unlock", command(0x80) + std::vector<Write>{{k_5555, 0xAA}}, 4},
        {"erase second unlock", command(0x80) + k_unlock, 5},
        {"erase set-up broken", command(0x80) + std::vector<Write>{{k_2aaa, 0xAA}}, 0},
        {"erase unlock broken", command(0x80) + std::vector<Write>{{k_5555, 0xAA}, {k_5555, 0x55}}, 0},
        {"unknown erase command", erase(k_5555, 0x20), 0},
        {"chip erase at another word", erase(0x1000, 0x10), 0},
        {"id mode ignores other writes", command(0x90) + k_unlock + command(0xA0), 6},
        {"cfi mode ignores other writes", command(0x98) + std::vector<Write>{{0, 0x1234}}, 7},
        {"reset leaves id mode", command(0x90) + std::vector<Write>{{0x12345, 0x77F0}}, 0},
        {"reset leaves cfi mode", command(0x98) + std::vector<Write>{{0, 0xF0}}, 0},
        {"reset from unlock", {{k_5555, 0xAA}, {k_2aaa, 0xF0}}, 0},
        {"reset from erase set-up", command(0x80) + std::vector<Write>{{0, 0xF0}}, 0},
        {"three-cycle exit", command(0x90) + k_unlock + std::vector<Write>{{k_5555, 0xF0}}, 0},
        {"offsets wrap at the device size", {{k_2mib + k_5555, 0xAA}, {2 * k_2mib + k_2aaa, 0x55}}, 2},
    };
    for (const StateCase& c : cases) {
        auto device = Sst39vf::for_flash_size(k_2mib);
        run(*device, c.writes);
        EXPECT_EQ(device->state(), c.state) << c.name;
        // A sequence that has only begun already counts as being outside array mode, so the answer
        // is true for state 0 alone.
        EXPECT_EQ(device->in_array_mode(), c.state == 0) << c.name;
        EXPECT_EQ(device->array_mode(), c.state == 0) << c.name;
        // These sequences stop before an erase or program takes effect, or are rejected, so the
        // array stays unmodified.
        EXPECT_FALSE(device->any_dirty()) << c.name;
    }
}

// One read in a query mode and the word it must return.
struct QueryCase {
    uint32_t flash_size;
    uint16_t mode;  // the command byte: 0x90 software id, 0x98 cfi
    uint32_t offset;
    uint16_t word;
};

TEST(Sst39vfTest, IdAndCfiModesAnswerTheirTables) {
    // Offsets are in bytes, so table entry n is read at 2n, and an odd offset gives the same word
    // as the even one below it. Entries the table lacks read as 0. The two parts differ where the
    // size enters: offset 0x4E holds the power of two, 0x15 for 2^21 bytes and 0x13 for 2^19.
    // Offsets 0x5A and 0x5C give the sector count less one: 0x01FF for 512 sectors and 0x007F for
    // 128.
    const QueryCase cases[] = {
        {k_2mib, 0x90, 0x00, 0x00BF},   {k_2mib, 0x90, 0x02, 0x2782},   {k_2mib, 0x90, 0x03, 0x2782},
        {k_2mib, 0x90, 0x04, 0x0000},   {k_2mib, 0x90, 0x1000, 0x0000}, {k_512kib, 0x90, 0x02, 0x2780},
        {k_512kib, 0x90, 0x00, 0x00BF}, {k_2mib, 0x98, 0x00, 0x0000},   {k_2mib, 0x98, 0x1E, 0x0000},
        {k_2mib, 0x98, 0x20, 0x0051},   {k_2mib, 0x98, 0x22, 0x0052},   {k_2mib, 0x98, 0x24, 0x0059},
        {k_2mib, 0x98, 0x26, 0x0001},   {k_2mib, 0x98, 0x28, 0x0007},   {k_2mib, 0x98, 0x2A, 0x0000},
        {k_2mib, 0x98, 0x36, 0x0027},   {k_2mib, 0x98, 0x38, 0x0036},   {k_2mib, 0x98, 0x3E, 0x0004},
        {k_2mib, 0x98, 0x42, 0x0004},   {k_2mib, 0x98, 0x44, 0x0006},   {k_2mib, 0x98, 0x46, 0x0001},
        {k_2mib, 0x98, 0x4A, 0x0001},   {k_2mib, 0x98, 0x4C, 0x0001},   {k_2mib, 0x98, 0x4E, 0x0015},
        {k_2mib, 0x98, 0x50, 0x0001},   {k_2mib, 0x98, 0x58, 0x0002},   {k_2mib, 0x98, 0x5A, 0x00FF},
        {k_2mib, 0x98, 0x5C, 0x0001},   {k_2mib, 0x98, 0x5E, 0x0010},   {k_2mib, 0x98, 0x60, 0x0000},
        {k_2mib, 0x98, 0x62, 0x001F},   {k_2mib, 0x98, 0x64, 0x0000},   {k_2mib, 0x98, 0x68, 0x0001},
        {k_2mib, 0x98, 0x69, 0x0001},   {k_2mib, 0x98, 0x6A, 0x0000},   {k_2mib, 0x98, 0xAAAA, 0x0000},
        {k_512kib, 0x98, 0x4E, 0x0013}, {k_512kib, 0x98, 0x5A, 0x007F}, {k_512kib, 0x98, 0x5C, 0x0000},
        {k_512kib, 0x98, 0x62, 0x0007}, {k_512kib, 0x98, 0x64, 0x0000}, {k_512kib, 0x98, 0x20, 0x0051},
    };
    for (const QueryCase& c : cases) {
        // The pattern makes array data differ from the query answers, so a read that missed the
        // mode would show.
        auto device = patterned(c.flash_size);
        run(*device, command(c.mode));
        const std::string where =
            format("size 0x{:X} mode 0x{:X} offset 0x{:X}", c.flash_size, c.mode, c.offset);
        EXPECT_EQ(device->read16(c.offset), c.word) << where;
        // Byte reads return the halves of the same word, the low half at the even offset.
        EXPECT_EQ(device->read8(c.offset & ~1u), c.word & 0xFF) << where;
        EXPECT_EQ(device->read8(c.offset | 1), c.word >> 8) << where;
        EXPECT_FALSE(device->in_array_mode()) << where;
        // An odd, unrelated address is used on purpose: the reset byte works anywhere. The array
        // then shows its pattern again, where offset 0x20 holds 0x20 >> 4 = 2 in both bytes.
        device->write16(0x1235, 0xF0);
        EXPECT_EQ(device->read16(0x20), 0x0202) << where;  // back to array reads
    }
}

TEST(Sst39vfTest, ProgramStoresTheWholeHalfwordWithoutAnErase) {
    // The values include 0xFFFF over a patterned halfword, which passes only if programming
    // replaces the old bits and can set them as well as clear them. The offsets cover an odd
    // address and one past the end of the device.
    const std::pair<uint16_t, uint32_t> cases[] = {// programmed value, at offset
                                                   {0x1234, 0x1001},
                                                   {0x00F0, 0x2000},
                                                   {0xFFFF, 0x0000},
                                                   {0xABCD, k_2mib + 0x30}};
    for (const auto& [value, offset] : cases) {
        auto device = patterned(k_2mib);
        const std::vector<uint8_t> before(device->data(), device->data() + k_2mib);
        run(*device, command(0xA0) + std::vector<Write>{{offset, value}});
        // The remainder is taken first and the low bit dropped afterwards: 0x1001 becomes 0x1000,
        // and k_2mib + 0x30 becomes 0x30.
        const uint32_t at = offset % k_2mib & ~1u;
        std::vector<uint8_t> want = before;
        // The low byte goes to the lower address.
        want[at] = static_cast<uint8_t>(value);
        want[at + 1] = static_cast<uint8_t>(value >> 8);
        const std::string where = format("0x{:04X} at 0x{:X}", value, offset);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), device->data())) << where;
        EXPECT_EQ(device->read16(at), value) << where;
        EXPECT_EQ(device->state(), 0) << where;
        // One sector is marked, numbered by its 4 KiB position: a write at 0x2000 gives sector 2.
        EXPECT_EQ(dirty_sectors(*device), std::vector<uint32_t>{at / 0x1000}) << where;
    }
}

// An erase command and the byte range it must fill. The range is half-open and lies on sector
// boundaries.
struct EraseCase {
    const char* name;
    uint32_t flash_size;
    uint32_t offset;
    uint16_t byte;
    uint32_t first;  // erased bytes [first, end)
    uint32_t end;
};

TEST(Sst39vfTest, EraseCommandsFillTheirRangeAndDirtyItsSectors) {
    // The address may point anywhere inside the range, which is found by rounding down: 0x12345
    // gives the sector at 0x12000 and the 64 KiB block at 0x10000. In the wrapping row, 0x81000 is
    // reduced to 0x1000, and the command 0x1230 counts as 0x30 because its high byte is ignored.
    const EraseCase cases[] = {
        {"sector", k_2mib, 0x12345, 0x30, 0x12000, 0x13000},
        {"block", k_2mib, 0x12345, 0x50, 0x10000, 0x20000},
        {"last sector", k_512kib, 0x7FFFF, 0x30, 0x7F000, 0x80000},
        {"last block", k_512kib, 0x7FFFE, 0x50, 0x70000, 0x80000},
        {"sector, address wraps", k_512kib, k_512kib + 0x1000, 0x1230, 0x1000, 0x2000},
        {"chip", k_2mib, k_5555, 0x10, 0, k_2mib},
        {"chip, small device", k_512kib, k_5555, 0x10, 0, k_512kib},
    };
    for (const EraseCase& c : cases) {
        auto device = patterned(c.flash_size);
        std::vector<uint8_t> want(device->data(), device->data() + c.flash_size);
        std::fill(want.begin() + c.first, want.begin() + c.end, 0xFF);
        run(*device, erase(c.offset, c.byte));
        std::vector<uint32_t> sectors;
        // The range's bounds are multiples of 0x1000, so the division gives exact sector numbers.
        // The block at 0x10000 must dirty sectors 0x10 to 0x1F.
        for (uint32_t s = c.first / 0x1000; s < c.end / 0x1000; ++s)
            sectors.push_back(s);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), device->data())) << c.name;
        EXPECT_EQ(dirty_sectors(*device), sectors) << c.name;
        EXPECT_EQ(device->state(), 0) << c.name;
    }
}

// A device put back as it was saved, though erased and programmed since, reads as it did, goes on from the
// command state saved, and forgets that it erased a block since: erasing the block again fills it. Only
// the sectors whose bytes the restore changes are dirty.
TEST(Sst39vfTest, RestorePutsBackArrayCommandStateAndErasedSectorsAndDirtiesWhatItChanges) {
    auto device = patterned(k_512kib);
    // Ends with a bare unlock pair, so the state is saved halfway through a command, in state 2.
    run(*device, erase(0x3000, 0x30) + k_unlock);
    const Sst39vf::Saved saved = device->save();
    const std::vector<uint8_t> before(device->data(), device->data() + k_512kib);

    // The pending unlock lets this 0xA0 finish a program command, which alters the erased sector
    // 3.
    run(*device, {{k_5555, 0xA0}, {0x3010, 0x1234}});
    run(*device, erase(0x50000, 0x50) + command(0xA0) + std::vector<Write>{{0x1100, 0x0000}});
    // Forgets the sectors touched since the save, so those found dirty below were marked by the
    // restore itself.
    device->clear_dirty();
    ASSERT_TRUE(device->restore(saved));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), device->data()));
    // Sector 1 was programmed at 0x1100, sector 3 at 0x3010, and the block at 0x50000 covers 0x50
    // to 0x5F. The erase of sector 3 came before the save and its bytes are part of it.
    EXPECT_EQ(dirty_sectors(*device),
              (std::vector<uint32_t>{0x01, 0x03, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                                     0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F}));
    // The two unlock words written before the save: the next command completes.
    run(*device, {{k_5555, 0xA0}, {0x3010, 0x1234}});
    EXPECT_EQ(device->read16(0x3010), 0x1234);
    // The pattern at this offset is 0, so the restored block is visibly not erased. If the device
    // still remembered the earlier erase, it would skip the next one and the zeros would remain.
    ASSERT_EQ(device->read16(0x50000), 0x0000);
    run(*device, erase(0x50000, 0x50));
    EXPECT_EQ(device->read16(0x50000), 0xFFFF);

    // A saved state fits only a device of the same size.
    EXPECT_FALSE(Sst39vf::for_flash_size(k_2mib)->restore(saved));
    Sst39vf::Saved bad = saved;
    // The highest command state is 8, so 9 must be refused rather than adopted.
    bad.command = 9;
    EXPECT_FALSE(device->restore(bad));
    FlatFlashRom rom(k_512kib);
    EXPECT_FALSE(rom.restore(saved));
}

// Random programs, loads and sector, block and chip erases against a plain array: erases that skip the
// sectors already erased leave the same contents, and the same dirty sectors, as erasing everything.
TEST(Sst39vfTest, ErasesKeepTheContentsOfAPlainArray) {
    // The size also seeds the generator, so the sequence of raw random numbers is the same on each
    // run and a failing step can be reached again.
    for (const uint32_t flash_size : {k_512kib, k_2mib}) {
        SCOPED_TRACE(flash_size);
        std::mt19937 random(flash_size);
        const auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        auto device = Sst39vf::for_flash_size(flash_size);
        std::vector<uint8_t> model(device->size(), 0xFF);
        std::vector<bool> dirty(device->size() / Sst39vf::k_sector_bytes);
        // Mirrors an erase in the model. It marks the whole range dirty, including sectors that
        // were already 0xFF, because the device must report those too even when it skips filling
        // them.
        const auto erased = [&](uint32_t start, uint32_t length) {
            std::fill_n(model.begin() + start, length, 0xFF);
            std::fill_n(dirty.begin() + start / Sst39vf::k_sector_bytes, length / Sst39vf::k_sector_bytes,
                        true);
        };
        for (int step = 0; step < 4000; ++step) {
            // Most writes land in the first blocks, so that erases meet written and erased sectors alike.
            const uint32_t at =
                (below(8) == 0 ? below(device->size()) : below(4 * Sst39vf::k_block_bytes)) & ~1u;
            // Out of 100 draws, about 60 program a halfword, 20 erase a sector, 12 a block and 2
            // the chip, 3 load an image, and the last 3 compare the dirty sectors and clear them.
            const uint32_t op = below(100);
            if (op < 60) {
                const auto value = static_cast<uint16_t>(random());
                run(*device, command(0xA0) + std::vector<Write>{{at, value}});
                model[at] = static_cast<uint8_t>(value);
                model[at + 1] = static_cast<uint8_t>(value >> 8);
                dirty[at / Sst39vf::k_sector_bytes] = true;
            } else if (op < 80) {
                run(*device, erase(at, 0x30));
                erased(at & ~(Sst39vf::k_sector_bytes - 1), Sst39vf::k_sector_bytes);
            } else if (op < 92) {
                run(*device, erase(at, 0x50));
                erased(at & ~(Sst39vf::k_block_bytes - 1), Sst39vf::k_block_bytes);
            } else if (op < 94) {
                run(*device, erase(k_5555, 0x10));
                erased(0, device->size());
            } else if (op < 97) {
                // From 0 to 299 copies of one byte. The load can overwrite erased sectors, after
                // which an erase must fill them again instead of skipping them.
                const std::vector<uint8_t> bytes(below(300), static_cast<uint8_t>(random()));
                // Pulls the start back when the bytes would run past the end, since an image that
                // does not fit makes load_image throw.
                const uint32_t where =
                    std::min<uint32_t>(at, device->size() - static_cast<uint32_t>(bytes.size()));
                device->load_image(where, bytes.data(), static_cast<uint32_t>(bytes.size()));
                // The model's dirty flags are left alone here, because loading an image marks no
                // sector.
                std::copy(bytes.begin(), bytes.end(), model.begin() + where);
            } else {
                std::vector<uint32_t> expected;
                for (uint32_t i = 0; i < dirty.size(); ++i) {
                    if (dirty[i]) expected.push_back(i);
                }
                ASSERT_EQ(dirty_sectors(*device), expected) << "step " << step;
                // Both records are cleared together, so the next comparison covers only what has
                // happened since this one.
                device->clear_dirty();
                std::fill(dirty.begin(), dirty.end(), false);
            }
            // The contents are compared after each step, so a difference is caught at the
            // operation that caused it.
            ASSERT_TRUE(std::equal(model.begin(), model.end(), device->data())) << "step " << step;
        }
    }
}

TEST(Sst39vfTest, SectorCallbackHearsEachNewlyDirtySectorOnceAndEverySectorOnChipErase) {
    auto device = patterned(k_512kib);
    std::vector<uint32_t> heard;
    device->set_sector_callback([&](uint32_t index) { heard.push_back(index); });
    // The first program makes sector 3 dirty and is heard. The second program and the sector erase
    // that follow touch the same sector, which is already dirty, so they add nothing.
    run(*device, command(0xA0) + std::vector<Write>{{0x3002, 0}});
    run(*device, command(0xA0) + std::vector<Write>{{0x3004, 0}});
    run(*device, erase(0x3000, 0x30));
    // The last byte of the block at 0x20000, whose sixteen sectors 0x20 to 0x2F are all newly
    // dirty.
    run(*device, erase(0x2FFFF, 0x50));
    std::vector<uint32_t> want = {3};
    for (uint32_t s = 0x20; s < 0x30; ++s)
        want.push_back(s);
    EXPECT_EQ(heard, want);

    heard.clear();
    // A chip erase announces all 128 sectors of the 512 KiB part, including the 17 that were dirty
    // already.
    run(*device, erase(k_5555, 0x10));
    want.clear();
    for (uint32_t s = 0; s < 128; ++s)
        want.push_back(s);
    EXPECT_EQ(heard, want);
    EXPECT_EQ(dirty_sectors(*device), want);

    device->clear_dirty();
    EXPECT_FALSE(device->any_dirty());
    EXPECT_TRUE(dirty_sectors(*device).empty());
}

TEST(Sst39vfTest, VisitingDirtySectorsWithAnEmptyCallableThrowsBadFunctionCall) {
    auto device = Sst39vf::for_flash_size(k_512kib);
    const std::function<void(uint32_t)> empty;
    // With nothing dirty the callable is not invoked, so an empty one goes unnoticed. After one
    // program there is a sector to visit, and the call throws.
    EXPECT_NO_THROW(device->for_each_dirty(empty));
    run(*device, command(0xA0) + std::vector<Write>{{0, 0}});
    EXPECT_THROW(device->for_each_dirty(empty), std::bad_function_call);
}

// A placement and whether it lies wholly inside a 2 MiB device.
struct LoadCase {
    uint32_t offset;
    uint32_t len;
    bool fits;
};

TEST(FlashDeviceTest, LoadImageCopiesWithinBoundsOnlyAndTouchesNoCommandState) {
    // An end equal to the device size still fits, so zero bytes at 0x200000 are accepted and one
    // byte there is not. In 32 bits, 0xFFFFFFFF + 2 wraps to 1, which would look as if it fitted.
    const LoadCase cases[] = {
        {0, k_2mib, true},    {0x1FF000, 0x1000, true}, {0x1FF000, 0x2000, false}, {0x200000, 0, true},
        {0x200000, 1, false}, {0xFFFFFFFF, 2, false},  // offset+size must not wrap round
    };
    for (const LoadCase& c : cases) {
        const std::vector<uint8_t> image(c.len, 0x5A);
        const std::string where = format("0x{:X} bytes at 0x{:X}", c.len, c.offset);
        std::vector<uint8_t> want(k_2mib, 0xFF);
        if (c.fits) std::fill_n(want.begin() + std::min(c.offset, k_2mib), c.len, 0x5A);

        auto sst = Sst39vf::for_flash_size(k_2mib);
        // Id mode is entered first, so the final state of 6 shows that neither a successful nor a
        // refused load disturbs the command state.
        run(*sst, command(0x90));
        if (c.fits) {
            sst->load_image(c.offset, image.data(), c.len);
        } else {
            try {
                sst->load_image(c.offset, image.data(), c.len);
                ADD_FAILURE() << "no exception: " << where;
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "Sst39vf::load_image: offset+size exceeds device size") << where;
            }
        }
        // A refused load must leave the array wholly erased, with no part of the image copied. The
        // raw array is compared, since normal reads would answer from the id table.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), sst->data())) << where;
        EXPECT_EQ(sst->state(), 6) << where;
        EXPECT_FALSE(sst->any_dirty()) << where;

        FlatFlashRom rom(k_2mib);
        // The plain ROM differs in how it refuses: an image that does not fit is dropped without
        // an exception, and nothing is copied.
        EXPECT_NO_THROW(rom.load_image(c.offset, image.data(), c.len)) << where;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), rom.data())) << where;
    }
}

TEST(FlashDeviceTest, FlatRomIsAnErasedArrayThatIgnoresWritesAndTracksNothing) {
    FlatFlashRom rom(k_512kib);
    const uint8_t bytes[] = {0x34, 0x12};
    rom.load_image(0x100, bytes, 2);
    // A full program and a chip erase, which would change this data on the command-driven part.
    run(rom, command(0xA0) + std::vector<Write>{{0x100, 0}} + erase(k_5555, 0x10));
    EXPECT_EQ(rom.read16(0x100), 0x1234);
    // An odd offset reads the halfword that contains it, not one that straddles two.
    EXPECT_EQ(rom.read16(0x101), 0x1234);
    EXPECT_EQ(rom.read16(k_512kib + 0x100), 0x1234);
    EXPECT_EQ(rom.read8(0x100), 0x34);
    EXPECT_EQ(rom.read8(0x101), 0x12);
    EXPECT_EQ(rom.read8(0x102), 0xFF);
    EXPECT_TRUE(rom.in_array_mode());
    // A sector size of 0 goes with having no sectors to track.
    EXPECT_EQ(rom.sector_size(), 0u);
    EXPECT_FALSE(rom.any_dirty());
    bool visited = false;
    rom.for_each_dirty([&](uint32_t) { visited = true; });
    EXPECT_FALSE(visited);
}

// Image-declared sizes need not be powers of two: every offset must still land inside the array, and
// the byte after the last one reads as erased.
TEST(FlashDeviceTest, OddSizedRomKeepsEveryReadInsideItsArray) {
    const uint32_t sizes[] = {0, 1, 2, 3, 0x90001};
    for (const uint32_t size : sizes) {
        FlatFlashRom rom(size);
        std::vector<uint8_t> bytes(size, 0x00);
        rom.load_image(0, bytes.data(), size);
        // Without the special case, 0 - 1 would wrap to 0xFFFFFFFF.
        const uint32_t last = size == 0 ? 0 : size - 1;
        // The halfword is read from the even offset at or below the last byte. For size 3 that is
        // offset 2, whose partner lies past the end and reads 0xFF, giving 0xFF00. For size 2 the
        // last offset is 1, and both bytes are inside, giving 0. An empty ROM reads as erased.
        const uint16_t want = size == 0 ? 0xFFFF : (last & 1) != 0 ? 0x0000 : 0xFF00;
        EXPECT_EQ(rom.read16(last), want) << size;
        EXPECT_EQ(rom.read8(last), size == 0 ? 0xFF : 0x00) << size;
    }
}

TEST(Sst39vfTest, PartFittedForAFlashSize) {
    // The smaller part serves sizes up to and including 512 KiB, and one byte more selects the
    // larger. A size of 0x300000 still gets the 2 MiB part, so a caller cannot assume the device
    // is as large as the size it asked for.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {0, 0x2780}, {k_512kib, 0x2780}, {k_512kib + 1, 0x2782}, {0x300000, 0x2782}};
    for (const auto& [flash_size, id] : cases) {
        auto device = Sst39vf::for_flash_size(flash_size);
        EXPECT_EQ(device->device_id(), id) << flash_size;
        EXPECT_EQ(device->size(), id == 0x2782 ? k_2mib : k_512kib) << flash_size;
        EXPECT_EQ(device->sector_size(), 0x1000u);
        EXPECT_TRUE(std::all_of(device->data(), device->data() + device->size(),
                                [](uint8_t b) { return b == 0xFF; }));
    }
}

}  // namespace
}  // namespace vantle

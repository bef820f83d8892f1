#include "flash/sst39vf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

namespace vantle {

namespace {

struct CfiEntry {
    uint8_t word;
    uint8_t value;
};

// The CFI words that do not depend on the device size; every other word reads 0.
constexpr std::array<CfiEntry, 17> k_cfi_fixed = {{
    {0x10, 0x51},  // 'Q'
    {0x11, 0x52},  // 'R'
    {0x12, 0x59},  // 'Y'
    {0x13, 0x01},
    {0x14, 0x07},
    {0x1B, 0x27},
    {0x1C, 0x36},
    {0x1F, 0x04},
    {0x21, 0x04},
    {0x22, 0x06},
    {0x23, 0x01},
    {0x25, 0x01},
    {0x26, 0x01},
    {0x28, 0x01},
    {0x2C, 0x02},
    {0x2F, 0x10},
    {0x34, 0x01},
}};

// Sectors that hold any of the first `bytes` bytes, a last partial one included.
constexpr uint32_t sectors_spanned(uint32_t bytes) {
    // The sum is taken in 64 bits so that a count near 4 GiB cannot wrap. 0x1001 bytes give 2
    // sectors, 0 bytes give 0.
    return static_cast<uint32_t>((uint64_t{bytes} + Sst39vf::k_sector_bytes - 1) / Sst39vf::k_sector_bytes);
}

// Calls `visit(word, mask)` for each 64-bit word of a per-sector bit set that sectors `first` to `end` - 1
// fall in, with the mask of those sectors' bits in it, the lowest sectors first.
template <typename Visit>
void for_each_sector_word(uint32_t first, uint32_t end, Visit&& visit) {
    while (first < end) {
        const uint32_t word = first / 64;
        const uint32_t stop = std::min(end, (word + 1) * 64);
        const uint32_t count = stop - first;
        // A full word needs its own case because shifting a 64-bit value by 64 is undefined.
        // Sectors 60 to 69 take two visits: word 0 with four bits shifted up by 60, then word 1
        // with mask 0x3F.
        const uint64_t ones = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        visit(word, ones << (first % 64));
        first = stop;
    }
}

// Calls `visit(index)` for each set bit of `bits`, word `word` of a per-sector bit set, lowest first.
template <typename Visit>
void for_each_sector(uint32_t word, uint64_t bits, Visit&& visit) {
    for (; bits != 0; bits &= bits - 1)
        visit(word * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
}

// The sectors from the one holding `offset` to the one holding its `length`-th byte, as [first, end).
struct SectorSpan {
    uint32_t first;
    uint32_t end;
};

// `length` must be at least 1: with 0, an offset inside a sector would still claim that sector.
// Offset 0xFFE with length 4 straddles a boundary and gives [0, 2).
SectorSpan sectors_of(uint32_t offset, uint32_t length) {
    return {offset / Sst39vf::k_sector_bytes,
            static_cast<uint32_t>((uint64_t{offset} + length - 1) / Sst39vf::k_sector_bytes + 1)};
}

}  // namespace

// The erased_ bits all start set, which relies on the array holding 0xFF from the start.
// dirty_bits_ counts whole sectors only, while erased_ also covers a partial last one.
Sst39vf::Sst39vf(uint32_t capacity, uint16_t device_id, uint8_t size_log2, uint16_t sectors_minus_1,
                 uint16_t blocks_minus_1)
    : FlashDevice(capacity),
      dirty_((capacity / k_sector_bytes + 63) / 64, 0),
      dirty_bits_(capacity / k_sector_bytes),
      erased_((sectors_spanned(capacity) + 63) / 64, ~uint64_t{0}),
      device_id_(device_id),
      size_log2_(size_log2),
      sectors_minus_1_(sectors_minus_1),
      blocks_minus_1_(blocks_minus_1) {}

std::unique_ptr<Sst39vf> Sst39vf::for_flash_size(uint32_t flash_size) {
    // The geometry arguments must agree with the capacity: 0x200000 is 2 to the 21st, 0x1FF + 1
    // sectors of 4 KiB, and 0x1F + 1 blocks of 64 KiB.
    if (flash_size > 0x80000) return std::make_unique<Sst39vf>(0x200000, 0x2782, 21, 0x1FF, 0x1F);
    return std::make_unique<Sst39vf>(0x80000, 0x2780, 19, 0x7F, 0x07);
}

uint16_t Sst39vf::read16(uint32_t offset) {
    const uint32_t a = reduce(offset) & ~1u;
    switch (state_) {
        case CommandState::SoftwareId:
            if (a == 0) return k_manufacturer_id;
            return a == 2 ? device_id_ : 0;
        case CommandState::CfiQuery: return cfi_word(a / 2);
        // A half-finished unlock sequence or an armed program still reads as plain array data.
        default: return array_halfword(a);
    }
}

uint16_t Sst39vf::cfi_word(uint32_t word) const {
    switch (word) {
        case 0x27: return size_log2_;
        // Counts wider than a byte are split low byte first: 0x1FF reads as 0xFF here and 0x01 at
        // the next word.
        case 0x2D: return sectors_minus_1_ & 0xFF;
        case 0x2E: return sectors_minus_1_ >> 8;
        case 0x31: return blocks_minus_1_ & 0xFF;
        case 0x32: return blocks_minus_1_ >> 8;
        default: break;
    }
    const auto it = std::find_if(k_cfi_fixed.begin(), k_cfi_fixed.end(),
                                 [word](const CfiEntry& entry) { return entry.word == word; });
    return it == k_cfi_fixed.end() ? 0 : it->value;
}

void Sst39vf::erase_sector(uint32_t index) {
    const uint32_t start = index * k_sector_bytes;
    // The minimum keeps a partial last sector inside the array; `start` must lie below size_ or
    // the subtraction wraps.
    std::fill_n(array_.begin() + start, std::min(k_sector_bytes, size_ - start), 0xFF);
}

// Clears the bits even when the data written is all 0xFF, which costs at most a needless fill. A
// bit left set over real data would make a later erase skip that sector.
void Sst39vf::mark_written(uint32_t offset, uint32_t length) {
    const SectorSpan span = sectors_of(offset, length);
    for_each_sector_word(span.first, std::min(span.end, sectors_spanned(size_)),
                         [this](uint32_t word, uint64_t mask) { erased_[word] &= ~mask; });
}

void Sst39vf::fill_erased_in(uint32_t word, uint64_t mask) {
    // Only the sectors written since they were last erased need filling.
    for_each_sector(word, mask & ~erased_[word], [this](uint32_t index) { erase_sector(index); });
    erased_[word] |= mask;
}

void Sst39vf::fill_erased(uint32_t start, uint32_t length) {
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + length, size_));
    for_each_sector_word(start / k_sector_bytes, sectors_spanned(end),
                         [this](uint32_t word, uint64_t mask) { fill_erased_in(word, mask); });
}

// A sector or a block, in one pass over the words of both sets: a program that erases the same block again
// and again finds its sectors erased and dirty already.
void Sst39vf::erase(uint32_t start, uint32_t length) {
    const SectorSpan span = sectors_of(start, length);
    for_each_sector_word(span.first, std::min(span.end, dirty_bits_), [this](uint32_t word, uint64_t mask) {
        fill_erased_in(word, mask);
        mark_dirty_in(word, mask);
    });
}

void Sst39vf::erase_chip() {
    fill_erased(0, size_);
    for_each_sector_word(0, dirty_bits_, [this](uint32_t word, uint64_t mask) { dirty_[word] |= mask; });
    // Every sector is announced, including those that were already dirty.
    if (!on_sector_dirty_) return;
    for (uint32_t i = 0; i < dirty_bits_; ++i)
        on_sector_dirty_(i);
}

void Sst39vf::mark_dirty_in(uint32_t word, uint64_t mask) {
    const uint64_t fresh = mask & ~dirty_[word];
    dirty_[word] |= mask;
    if (fresh != 0 && on_sector_dirty_) for_each_sector(word, fresh, on_sector_dirty_);
}

void Sst39vf::mark_dirty(uint32_t offset, uint32_t length) {
    const SectorSpan span = sectors_of(offset, length);
    for_each_sector_word(span.first, std::min(span.end, dirty_bits_),
                         [this](uint32_t word, uint64_t mask) { mark_dirty_in(word, mask); });
}

void Sst39vf::load_image(uint32_t offset, const uint8_t* src, uint32_t len) {
    if (!fits(offset, len)) throw std::out_of_range("Sst39vf::load_image: offset+size exceeds device size");
    // An empty load must stop here, since mark_written needs a length of at least 1.
    if (len == 0) return;
    std::copy_n(src, len, array_.begin() + offset);
    mark_written(offset, len);
}

bool Sst39vf::any_dirty() const {
    return std::any_of(dirty_.begin(), dirty_.end(), [](uint64_t bits) { return bits != 0; });
}

void Sst39vf::for_each_dirty(const std::function<void(uint32_t)>& fn) const {
    for (uint32_t w = 0; w < dirty_.size(); ++w) {
        // Works on a copy of the word, so `fn` may clear the flags without cutting this word's
        // walk short.
        for (uint64_t bits = dirty_[w]; bits != 0; bits &= bits - 1) {
            fn(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
        }
    }
}

void Sst39vf::clear_dirty() {
    std::fill(dirty_.begin(), dirty_.end(), 0);
}

bool Sst39vf::restore(const Saved& saved) {
    if (saved.array.size() != array_.size() || saved.sectors.size() != erased_.size() ||
        saved.command > static_cast<uint8_t>(CommandState::ProgramArmed))
        return false;
    for (uint32_t index = 0; index < dirty_bits_; ++index) {
        const uint32_t start = index * k_sector_bytes;
        const auto from = static_cast<std::ptrdiff_t>(start);
        const auto length = static_cast<std::ptrdiff_t>(std::min(k_sector_bytes, size_ - start));
        if (!std::equal(array_.begin() + from, array_.begin() + from + length, saved.array.begin() + from))
            mark_dirty_in(index / 64, uint64_t{1} << (index % 64));
    }
    // Copied in place: the bus keeps the array's address.
    std::copy(saved.array.begin(), saved.array.end(), array_.begin());
    erased_ = saved.sectors;
    enter(static_cast<CommandState>(saved.command));
    return true;
}

// An empty function turns announcements off; the dirty bits are still kept.
void Sst39vf::set_sector_callback(std::function<void(uint32_t)> fn) {
    on_sector_dirty_ = std::move(fn);
}

}  // namespace vantle

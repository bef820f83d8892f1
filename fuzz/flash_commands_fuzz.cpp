// Drives the SST39VF command interface with random halfword writes, reads, dirty-mark clears and image
// loads. A shadow copy of the array, resynchronised only where a program or erase may act, catches
// stray writes; the dirty bits must cover only sectors a program or erase touched, the sector callback
// must announce each newly dirty sector once, and the state must stay within 0-8.
//
// Input: byte 0 picks the part (bit 0: 2 MiB, else 512 KiB); then 6-byte operations
//   [op, offset0, offset1, offset2, value0, value1]
// op bits 0-2: 0-3 write16, 4 read16, 5 read8, 6 clear_dirty, 7 load_image (length value0)
// op bits 3-4: offset = 0: the 24-bit offset; 1: byte offset 0xAAAA; 2: byte offset 0x5554
//              (1 and 2 add bit 0 of offset0); 3: the 24-bit offset
// op bit 5:    the write's low byte is a command byte picked by value0 instead of value0 itself
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/little_endian.h"
#include "flash/sst39vf.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// An erased array of the larger part.
const std::vector<uint8_t>& all_ones() {
    static const std::vector<uint8_t> ones(0x200000, 0xFF);
    return ones;
}

bool erased(const uint8_t* bytes, uint32_t length) {
    return std::memcmp(bytes, all_ones().data(), length) == 0;
}

constexpr std::array<uint8_t, 10> k_commands = {0xAA, 0x55, 0x80, 0x90, 0x98, 0xA0, 0x30, 0x50, 0x10, 0xF0};
constexpr uint32_t k_sector = 0x1000;
constexpr uint32_t k_block = 0x10000;

struct Harness {
    explicit Harness(bool large)
        : device(vantle::Sst39vf::for_flash_size(large ? 0x200000 : 0x80000)),
          shadow(device->size(), 0xFF),
          sectors(device->size() / k_sector),
          allowed(sectors, false),
          heard(sectors, false) {}

    // Back to a new part's condition through the public operations: the first 0xF0 completes an armed
    // program, the second leaves any other state; then the array is erased and the marks cleared.
    void reset() {
        device->set_sector_callback({});
        device->write16(0, 0xF0);
        device->write16(0, 0xF0);
        device->load_image(0, all_ones().data(), device->size());
        device->clear_dirty();
        require(device->state() == 0 && !device->any_dirty());
        std::memset(shadow.data(), 0xFF, shadow.size());
        std::fill(allowed.begin(), allowed.end(), false);
        std::fill(heard.begin(), heard.end(), false);
        device->set_sector_callback([this](uint32_t index) {
            require(index < sectors);
            require(chip_erase_pending || !heard[index]);
            heard[index] = true;
        });
    }

    uint32_t mask() const { return device->size() - 1; }

    void resync(uint32_t start, uint32_t length) {
        std::copy_n(device->data() + start, length, shadow.begin() + start);
        for (uint32_t s = start / k_sector; s < (start + length) / k_sector; ++s)
            allowed[s] = true;
    }

    void write(uint32_t offset, uint16_t value) {
        const uint8_t before = device->state();
        const uint32_t a = offset & mask();
        const uint8_t command = static_cast<uint8_t>(value);
        chip_erase_pending = before == 5 && command == 0x10 && (a & ~1u) / 2 == 0x5555;
        device->write16(offset, value);
        chip_erase_pending = false;
        if (before == 8) {
            std::copy_n(device->data() + (a & ~1u), 2, shadow.begin() + (a & ~1u));
            allowed[a / k_sector] = true;
            require(device->read16(a) == value && device->state() == 0);
        } else if (before == 5) {
            if (command == 0x30) {
                resync(a & ~(k_sector - 1), k_sector);
                require(erased(device->data() + (a & ~(k_sector - 1)), k_sector));
            } else if (command == 0x50) {
                resync(a & ~(k_block - 1), k_block);
            } else if (command == 0x10 && (a & ~1u) / 2 == 0x5555) {
                resync(0, device->size());
                require(erased(device->data(), device->size()));
            }
            require(device->state() == 0);
        }
    }

    void check_state() {
        const uint8_t state = device->state();
        require(state <= 8);
        require(device->in_array_mode() == (state == 0) && device->array_mode() == (state == 0));
        std::vector<bool> dirty(sectors, false);
        device->for_each_dirty([&](uint32_t index) {
            require(index < sectors && allowed[index]);
            dirty[index] = true;
        });
        require(dirty == heard);
        require(device->any_dirty() == (std::find(dirty.begin(), dirty.end(), true) != dirty.end()));
    }

    void read(uint32_t offset, bool byte) {
        const uint32_t a = offset & mask() & ~1u;
        const uint16_t word = device->read16(offset);
        if (byte)
            require(device->read8(offset) == static_cast<uint8_t>((offset & 1) != 0 ? word >> 8 : word));
        switch (device->state()) {
            case 6: require(word == (a == 0 ? 0xBF : a == 2 ? device->device_id() : 0)); break;
            case 7: require(a / 2 < 0x10 || a / 2 > 0x34 ? word == 0 : word <= 0xFF); break;
            default: require(word == (shadow[a] | shadow[a + 1] << 8)); break;
        }
    }

    void load(uint32_t offset, uint32_t length, const uint8_t* src) {
        const uint8_t before = device->state();
        const bool fits = uint64_t{offset} + length <= device->size();
        bool threw = false;
        try {
            device->load_image(offset, src, length);
        } catch (const std::out_of_range&) {
            threw = true;
        }
        require(threw != fits && device->state() == before);
        if (fits) std::copy_n(src, length, shadow.begin() + offset);
    }

    void clear() {
        device->clear_dirty();
        std::fill(allowed.begin(), allowed.end(), false);
        std::fill(heard.begin(), heard.end(), false);
    }

    std::unique_ptr<vantle::Sst39vf> device;
    std::vector<uint8_t> shadow;
    uint32_t sectors;
    std::vector<bool> allowed;  // sectors a program or erase touched since the last clear
    std::vector<bool> heard;    // sectors the callback announced since the last clear
    bool chip_erase_pending = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    if (length == 0) return 0;
    static Harness small(false);
    static Harness large(true);
    Harness& h = (data[0] & 1) != 0 ? large : small;
    h.reset();
    static constexpr std::array<uint8_t, 256> k_pattern = [] {
        std::array<uint8_t, 256> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        return bytes;
    }();
    for (size_t at = 1; at + 6 <= length; at += 6) {
        const uint8_t* op = data + at;
        const uint32_t raw = op[1] | static_cast<uint32_t>(op[2]) << 8 | static_cast<uint32_t>(op[3]) << 16;
        uint32_t offset = raw;
        switch ((op[0] >> 3) & 3) {
            case 1: offset = 0xAAAA | (raw & 1); break;
            case 2: offset = 0x5554 | (raw & 1); break;
            default: break;
        }
        uint16_t value = vantle::load16(op + 4);
        if ((op[0] & 0x20) != 0)
            value = static_cast<uint16_t>(k_commands[op[4] % k_commands.size()] | op[5] << 8);
        switch (op[0] & 7) {
            case 4: h.read(offset, false); break;
            case 5: h.read(offset, true); break;
            case 6: h.clear(); break;
            case 7: h.load(raw, op[4], k_pattern.data()); break;
            default: h.write(offset, value); break;
        }
        h.check_state();
    }
    require(std::memcmp(h.shadow.data(), h.device->data(), h.shadow.size()) == 0);
    return 0;
}

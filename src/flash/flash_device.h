#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/little_endian.h"
#include "diag/machine_event.h"

namespace vantle {

// The device behind the bus's flash window. Offsets are bytes from the start of the array; every
// offset-taking operation but load_image first reduces the offset with AND (size() - 1).
class FlashDevice {
  public:
    explicit FlashDevice(uint32_t capacity);  // erased: every byte 0xFF
    virtual ~FlashDevice() = default;
    FlashDevice(const FlashDevice&) = delete;
    FlashDevice& operator=(const FlashDevice&) = delete;

    uint32_t size() const { return size_; }
    uint8_t* data() { return array_.data(); }
    const uint8_t* data() const { return array_.data(); }

    virtual uint16_t read16(uint32_t offset);
    virtual uint8_t read8(uint32_t offset);
    virtual void write16(uint32_t offset, uint16_t value) = 0;
    // The same, where the device tells no one of the commands it accepts; a device may make it without
    // the telling, and inline.
    void write16_untold(uint32_t offset, uint16_t value) { write16(offset, value); }
    virtual void load_image(uint32_t offset, const uint8_t* src, uint32_t len) = 0;
    virtual bool in_array_mode() const { return array_mode_; }

    virtual uint32_t sector_size() const { return 0; }
    virtual bool any_dirty() const { return false; }
    virtual void for_each_dirty(const std::function<void(uint32_t)>& fn) const { (void)fn; }
    virtual void clear_dirty() {}
    virtual void set_sector_callback(std::function<void(uint32_t)> fn) { (void)fn; }

    // What a machine's snapshot keeps of the device: the array, the command state and whatever record of
    // its sectors the device keeps.
    struct Saved {
        std::vector<uint8_t> array;
        uint8_t command = 0;
        std::vector<uint64_t> sectors;
    };
    virtual Saved save() const { return {array_, static_cast<uint8_t>(array_mode_ ? 0 : 1), {}}; }
    // Puts the device back as `saved` found it, and marks dirty each sector whose bytes that changes, so
    // that a save image refreshed afterwards mirrors the array again. False, with nothing changed, for a
    // record that does not fit this device.
    virtual bool restore(const Saved& saved);

    // Same answer as in_array_mode(), without a virtual call, for the bus's hot read path.
    bool array_mode() const { return array_mode_; }

  protected:
    uint32_t reduce(uint32_t offset) const { return offset & mask_; }
    uint16_t array_halfword(uint32_t offset) const { return load16(array_.data() + offset); }
    bool fits(uint32_t offset, uint32_t len) const { return uint64_t{offset} + len <= size_; }

    // The array is allocated to the next power of two (at least 4 bytes) so that the mask keeps every
    // offset inside it and a halfword or word read that starts in the last bytes of an odd-sized device
    // stays in the buffer; the bytes past size() stay 0xFF.
    std::vector<uint8_t> array_;
    uint32_t size_;
    uint32_t mask_;
    bool array_mode_ = true;  // a device with query modes keeps this in step with its state

  public:
    // Hears each command the device accepts.
    const EventTap* events = &k_no_events;
};

}  // namespace vantle

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "flash/flash_device.h"

namespace vantle {

// The SST39VF NOR flash command interface: unlock cycles, word program, sector, block and chip erase,
// software ID and the CFI query, with one dirty bit per 4 KiB sector. Commands take effect at once.
class Sst39vf final : public FlashDevice {
  public:
    static constexpr uint16_t k_manufacturer_id = 0xBF;
    static constexpr uint32_t k_sector_bytes = 0x1000;
    static constexpr uint32_t k_block_bytes = 0x10000;

    Sst39vf(uint32_t capacity, uint16_t device_id, uint8_t size_log2, uint16_t sectors_minus_1,
            uint16_t blocks_minus_1);

    // The part fitted for an image's flash size: the 2 MiB device above 512 KiB, else the 512 KiB one.
    static std::unique_ptr<Sst39vf> for_flash_size(uint32_t flash_size);

    uint16_t read16(uint32_t offset) override;
    void write16(uint32_t offset, uint16_t value) override { write<true>(offset, value); }
    // Inline and without the telling, so that a machine that knows its flash is this part makes the
    // command writes of a program or an erase in its CPU's loop without a call and without spilling
    // registers.
    void write16_untold(uint32_t offset, uint16_t value) { write<false>(offset, value); }
    void load_image(uint32_t offset, const uint8_t* src, uint32_t len) override;

    uint32_t sector_size() const override { return k_sector_bytes; }
    bool any_dirty() const override;
    void for_each_dirty(const std::function<void(uint32_t)>& fn) const override;
    void clear_dirty() override;
    void set_sector_callback(std::function<void(uint32_t)> fn) override;
    // The command state and the sectors known to be erased go with the array.
    Saved save() const override { return {array_, static_cast<uint8_t>(state_), erased_}; }
    bool restore(const Saved& saved) override;

    uint8_t state() const { return static_cast<uint8_t>(state_); }
    uint16_t device_id() const { return device_id_; }

  private:
    static constexpr uint32_t k_unlock_word_1 = 0x5555;
    static constexpr uint32_t k_unlock_word_2 = 0x2AAA;
    static constexpr uint8_t k_reset_command = 0xF0;
    static constexpr uint8_t k_program_command = 0xA0;  // told with the word it programs

    enum class CommandState : uint8_t {
        ReadArray = 0,
        Unlock1 = 1,
        Unlock2 = 2,
        EraseSetup = 3,
        EraseUnlock1 = 4,
        EraseUnlock2 = 5,
        SoftwareId = 6,
        CfiQuery = 7,
        ProgramArmed = 8,
    };

    void enter(CommandState state);
    template <bool Tell>
    void write(uint32_t offset, uint16_t value);
    template <bool Tell>
    void accepted(uint8_t command, uint32_t offset) const {
        if (Tell && events->listening())
            events->tell({.kind = EventKind::flash_command, .address = offset, .value = command});
    }
    template <bool Tell>
    CommandState next_state(uint32_t a, uint32_t word, uint8_t command);
    uint16_t cfi_word(uint32_t word) const;
    void erase(uint32_t start, uint32_t length);
    // Fills the sectors of the range that are not known to be erased, and marks them so; the same for the
    // sectors of `mask` in word `word` of the per-sector sets.
    void fill_erased(uint32_t start, uint32_t length);
    void fill_erased_in(uint32_t word, uint64_t mask);
    void erase_chip();
    void mark_dirty(uint32_t offset, uint32_t length);
    void mark_dirty_in(uint32_t word, uint64_t mask);
    void erase_sector(uint32_t index);  // fills it with 0xFF
    void mark_written(uint32_t offset, uint32_t length);

    std::vector<uint64_t> dirty_;
    uint32_t dirty_bits_;
    // One bit per sector known to hold only 0xFF: an erase skips those, so erasing costs in proportion
    // to what was written since. Programming and loading clear the bits of what they touch; nothing
    // else writes the array.
    std::vector<uint64_t> erased_;
    CommandState state_ = CommandState::ReadArray;
    uint16_t device_id_;
    uint8_t size_log2_;
    uint16_t sectors_minus_1_;
    uint16_t blocks_minus_1_;
    std::function<void(uint32_t)> on_sector_dirty_;
};

template <bool Tell>
inline void Sst39vf::write(uint32_t offset, uint16_t value) {
    const uint32_t a = reduce(offset);
    const uint8_t command = static_cast<uint8_t>(value);
    // The armed program takes the whole value first, so a programmed 0x??F0 is data, not a reset.
    if (state_ == CommandState::ProgramArmed) {
        const uint32_t at = a & ~1u;
        store16(array_.data() + at, value);
        mark_written(at, 2);
        mark_dirty(at, 2);
        enter(CommandState::ReadArray);
        accepted<Tell>(k_program_command, at);
        return;
    }
    if (command == k_reset_command) {
        enter(CommandState::ReadArray);
        accepted<Tell>(command, a);
        return;
    }
    enter(next_state<Tell>(a, (a & ~1u) / 2, command));
}

template <bool Tell>
inline Sst39vf::CommandState Sst39vf::next_state(uint32_t a, uint32_t word, uint8_t command) {
    switch (state_) {
        case CommandState::ReadArray:
            return word == k_unlock_word_1 && command == 0xAA ? CommandState::Unlock1
                                                              : CommandState::ReadArray;
        case CommandState::Unlock1:
            return word == k_unlock_word_2 && command == 0x55 ? CommandState::Unlock2
                                                              : CommandState::ReadArray;
        case CommandState::Unlock2:
            if (word != k_unlock_word_1) return CommandState::ReadArray;
            switch (command) {
                case 0x80: return CommandState::EraseSetup;
                case 0x90: accepted<Tell>(command, a); return CommandState::SoftwareId;
                case 0x98: accepted<Tell>(command, a); return CommandState::CfiQuery;
                case k_program_command: return CommandState::ProgramArmed;
                default: return CommandState::ReadArray;
            }
        case CommandState::EraseSetup:
            return word == k_unlock_word_1 && command == 0xAA ? CommandState::EraseUnlock1
                                                              : CommandState::ReadArray;
        case CommandState::EraseUnlock1:
            return word == k_unlock_word_2 && command == 0x55 ? CommandState::EraseUnlock2
                                                              : CommandState::ReadArray;
        case CommandState::EraseUnlock2:
            if (command == 0x30) {
                erase(a & ~(k_sector_bytes - 1), k_sector_bytes);
                accepted<Tell>(command, a);
            } else if (command == 0x50) {
                erase(a & ~(k_block_bytes - 1), k_block_bytes);
                accepted<Tell>(command, a);
            } else if (word == k_unlock_word_1 && command == 0x10) {
                erase_chip();
                accepted<Tell>(command, a);
            }
            return CommandState::ReadArray;
        case CommandState::SoftwareId:
        case CommandState::CfiQuery:
        case CommandState::ProgramArmed: return state_;
    }
    return CommandState::ReadArray;
}

inline void Sst39vf::enter(CommandState state) {
    state_ = state;
    array_mode_ = state == CommandState::ReadArray;
}

}  // namespace vantle

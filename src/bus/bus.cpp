#include "bus/bus.h"

#include <stdexcept>

#include "diag/text_format.h"
#include "flash/flat_flash_rom.h"

namespace vantle {

namespace {

constexpr uint32_t k_io_register_last = 0x07FFFE;

}  // namespace

Bus::Bus(uint32_t ext_ram_size, uint32_t flash_size)
    : iram_(k_iram_size, 0), ext_ram_(ext_ram_size, 0), io_handlers_(k_io_entries) {
    install_flash(std::make_unique<FlatFlashRom>(flash_size));
}

void Bus::install_flash(std::unique_ptr<FlashDevice> device) {
    if (!device) throw std::runtime_error("Bus::install_flash: no device");
    flash_ = std::move(device);
    flash_data_ = flash_->data();
    flash_size_ = flash_->size();
}

void Bus::register_io(uint32_t address, IoHandler handler) {
    const uint32_t a = fold(address);
    if (a > k_io_register_last || (a & 1) != 0) {
        throw std::runtime_error(
            format("invalid IO register address 0x{:06X} (must be even, in 0x{:06X}–0x{:06X})", address,
                   k_io_table_base, k_io_register_last));
    }
    io_entry(a) = std::move(handler);
}

uint32_t Bus::misaligned(const DiagEntry& entry, uint32_t m, uint32_t low_bits) {
    sink->report({entry.kind, entry.id, m, format(entry.message, m), {}});
    fault_latch = true;
    return m & ~low_bits;
}

uint32_t Bus::ext_read_partial(uint32_t offset, uint32_t width) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = offset + i;
        const uint32_t byte = at < ext_ram_.size() ? ext_ram_[at] : 0xFF;
        value |= byte << (8 * i);
    }
    return value;
}

void Bus::ext_write_partial(uint32_t offset, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = offset + i;
        if (at < ext_ram_.size()) ext_ram_[at] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace vantle

/*
 * Sets up the guest's memory and answers where an address leads, either as a region from locate or
 * as a host memory range from fetch_window. Devices must claim their halfwords with register_io
 * before name_io labels the bytes, or naming throws. A slot table turns an I/O halfword into one
 * index shared by the read and write records. The last functions deal with accesses that are
 * misaligned or run past the external RAM.
 */
#include "bus/bus.h"

#include <cstdint>
#include <stdexcept>

#include "diag/text_format.h"
#include "flash/flat_flash_rom.h"

namespace vantle {

namespace {

constexpr uint32_t k_io_register_last = 0x07FFFE;

}  // namespace

Bus::Bus(uint32_t ext_ram_size, uint32_t flash_size)
    : iram_(k_iram_size, 0),
      ext_ram_(ext_ram_size, 0),
      ext_size_(ext_ram_size),
      io_slots_(k_io_entries, 0),
      io_records_(1),
      io_writes_(1) {
    install_flash(std::make_unique<FlatFlashRom>(flash_size));
}

// The null check comes before the move, so a refused install keeps the old device. Flash windows
// taken from fetch_window before a swap hold the old data pointer and must be taken again.
void Bus::install_flash(std::unique_ptr<FlashDevice> device) {
    if (!device) throw std::runtime_error("Bus::install_flash: no device");
    flash_ = std::move(device);
    flash_data_ = flash_->data();
    flash_size_ = flash_->size();
}

int32_t Bus::write_flash16(uint32_t address, uint16_t value) {
    return write_flash16(*flash_, address, value);
}

void Bus::register_io(uint32_t address, IoHandler handler) {
    const uint32_t a = fold(address);
    if (a > k_io_register_last || (a & 1) != 0) {
        throw std::runtime_error(
            format("invalid IO register address 0x{:06X} (must be even, in 0x{:06X}–0x{:06X})", address,
                   k_io_table_base, k_io_register_last));
    }
    uint16_t& slot = io_slots_[(a >> 1) - (k_io_table_base >> 1)];
    // Slot 0 means no register, which is why both record vectors start with one entry. Registering
    // a halfword again reuses its slot and replaces its handlers but keeps its names.
    if (slot == 0) {
        if (io_records_.size() > UINT16_MAX) throw std::runtime_error("Bus::register_io: too many registers");
        slot = static_cast<uint16_t>(io_records_.size());
        io_records_.emplace_back();
        io_writes_.emplace_back();
    }
    io_records_[slot].read = std::move(handler.read);
    io_records_[slot].plain_reads = handler.plain_reads;
    io_writes_[slot] = {handler.write, handler.untimed_writes};
}

void Bus::name_io(std::span<const IoRegister> registers) {
    for (const IoRegister& row : registers) {
        for (uint32_t a = row.address; a - row.address < row.bytes; ++a) {
            const uint32_t m = a & k_address_mask;
            if (!io_registered(m)) {
                throw std::runtime_error(format("Bus::name_io: {} at 0x{:06X}: no register answers 0x{:06X}",
                                                row.name, row.address, m));
            }
            // Names are kept per byte: 0x0401F5 takes entry 1 of the record for 0x0401F4.
            const IoRegister*& name = io_records_[io_index(fold(m & ~1u))].names[m & 1];
            if (name != nullptr)
                throw std::runtime_error(
                    format("Bus::name_io: 0x{:06X} is {} and {}", m, name->name, row.name));
            // Only the pointer is stored, so the caller's table must outlive its use here.
            name = &row;
        }
    }
}

// The third value is the number of bytes left in the region: 0x2004 gives offset 4 with 0xFFC
// left. The tests go up through the address space, so each relies on the earlier ones having
// failed.
Placement Bus::locate(uint32_t address) const {
    const uint32_t m = address & k_address_mask;
    if (m < k_iram_size) return {Region::internal_ram, m, k_iram_size - m};
    if (m < k_iram_mirror_end) return {Region::internal_ram, m & k_iram_mask, k_iram_mirror_end - m};
    if (m < k_io_base) return {Region::unmapped, m, k_io_base - m};
    if (in_io_window(m)) return {Region::io, m - k_io_base, k_io_base + k_io_window - m};
    if (m < k_ext_ram_base) return {Region::unmapped, m, k_ext_ram_base - m};
    if (in_ext_window(m)) {
        const uint32_t offset = m - k_ext_ram_base;
        const auto size = static_cast<uint32_t>(ext_ram_.size());
        // An address in the window but past the fitted RAM still counts as external RAM, with 0
        // bytes left.
        return {Region::external_ram, offset, offset < size ? size - offset : 0};
    }
    if (m < FLASH_BASE) return {Region::unmapped, m, FLASH_BASE - m};
    const uint32_t offset = m - FLASH_BASE;
    if (offset < flash_size_) return {Region::flash, offset, flash_size_ - offset};
    return {Region::unmapped, m, k_address_mask - m + 1};
}

FetchWindow Bus::fetch_window(uint32_t address) {
    // Fetches ignore address bits 28-31, so the window keeps the address's own.
    const uint32_t m = address & 0x0FFFFFFF;
    // For 0x10C00010 the alias is 0x10000000, so a flash window starts at 0x10C00000.
    const uint32_t alias = address - m;
    FetchWindow window;
    if (m < k_iram_size) {
        window = {alias, k_iram_size / 2, iram_.data(), 1};
    } else if (m < k_iram_mirror_end) {
        window = {alias + k_iram_size, (k_iram_mirror_end - k_iram_size) / 2, iram_.data(), 1};
    } else if (in_ext_window(m) && m - k_ext_ram_base < ext_ram_.size()) {
        window = {alias + k_ext_ram_base, static_cast<uint32_t>(ext_ram_.size() / 2), ext_ram_.data(),
                  charge(ext_ram_wait, 1), &ext_ram_wait};
    } else if (m >= FLASH_BASE && m - FLASH_BASE < flash_size_) {
        window = {alias + FLASH_BASE, flash_size_ / 2, flash_data_, charge(flash_wait, 1), &flash_wait};
    }
    // A scale of 0 would make fetches free, and an instruction's floor of one cycle then applies.
    if (window.cost == 0) window.halfwords = 0;
    return window;
}

uint32_t Bus::misaligned(const DiagEntry& entry, uint32_t m, uint32_t low_bits) {
    if (sink->admit(entry.kind, entry.id, m))
        sink->report({entry.kind, entry.id, m, format(entry.message, m), {}});
    // The latch is set even when the sink declines the report, since callers such as
    // Sound::start_block stop on it.
    fault_latch = true;
    return m & ~low_bits;
}

// Bytes past the end read as 0xFF: with 0x100 bytes of RAM holding 0x34, 0x12 at 0xFE, a word read
// there gives 0xFFFF1234.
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
        // Bytes past the end are dropped, while those before it are still stored.
        if (at < ext_ram_.size()) ext_ram_[at] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace vantle

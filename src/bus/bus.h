#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/address_map.h"
#include "base/little_endian.h"
#include "bus/io_handler.h"
#include "bus/io_register.h"
#include "diag/diag_catalogue.h"
#include "diag/stderr_diag_sink.h"
#include "flash/flash_device.h"
#include "flash/pfi.h"

namespace vantle {

// Where an address lands: what backs it, the offset into that storage, and how many bytes from there
// on lie in the same storage without a break. A RAM address past the external RAM's end is backed by
// nothing (extent 0) but still costs its wait states; an unmapped address reads all ones for free.
enum class Region : uint8_t { internal_ram, external_ram, io, flash, unmapped };
struct Placement {
    Region region;
    uint32_t offset;
    uint32_t extent;
};

// A stretch of executable memory the CPU may fetch from directly: the halfword at `base + 2 * i`, for
// i below `halfwords`, is at `host + 2 * i` and its fetch costs `cost` cycles. Empty (no halfwords)
// where fetching takes the ordinary path.
struct FetchWindow {
    uint32_t base = 0;
    uint32_t halfwords = 0;
    const uint8_t* host = nullptr;
    uint32_t cost = 0;
    const int32_t* wait = nullptr;  // the wait states the cost follows; none for internal RAM
};

// Host memory behind one data access, and what the access costs; `host` is null where the access has
// to take the ordinary path.
struct DirectAccess {
    uint8_t* host;
    uint32_t cost;
};

// Sees each data access the bus serves while it is set, after the access: the address as the CPU gave
// it, the value read or written and the width in bytes. Fetches are not data accesses.
class BusObserver {
  public:
    virtual void read(uint32_t address, uint32_t value, uint32_t width) = 0;
    virtual void write(uint32_t address, uint32_t value, uint32_t width) = 0;

  protected:
    ~BusObserver() = default;
};

// The chip's single address space: internal RAM and its mirror, external RAM, the I/O window and the
// flash window. Every access charges its wait cycles to `cycles`; misaligned ones are reported.
class Bus {
  public:
    Bus(uint32_t ext_ram_size, uint32_t flash_size);
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // A data access of `T`'s width: byte, halfword or word; always inline, as the accessors each were.
    template <typename T>
    [[gnu::always_inline]] T read(uint32_t address);
    template <typename T>
    [[gnu::always_inline]] void write(uint32_t address, T value);
    uint8_t read8(uint32_t address) { return read<uint8_t>(address); }
    uint16_t read16(uint32_t address) { return read<uint16_t>(address); }
    uint32_t read32(uint32_t address) { return read<uint32_t>(address); }
    void write8(uint32_t address, uint8_t value) { write<uint8_t>(address, value); }
    void write16(uint32_t address, uint16_t value) { write<uint16_t>(address, value); }
    void write32(uint32_t address, uint32_t value) { write<uint32_t>(address, value); }
    uint16_t fetch16(uint32_t address);

    Placement locate(uint32_t address) const;

    // At most one observer; null removes it. Unset, it costs each access one predictable branch.
    void set_observer(BusObserver* observer) { observer_ = observer; }
    bool observed() const { return observer_ != nullptr; }

    // The window around `address` for fetching; fetching through it charges exactly what fetch16
    // charges, for as long as the wait states stay as they are and the flash device stays installed.
    FetchWindow fetch_window(uint32_t address);
    // Whether fetching through the window still costs what it says: the wait states may have changed.
    bool fetch_window_holds(const FetchWindow& window) const {
        return window.wait == nullptr || charge(*window.wait, 1) == window.cost;
    }
    // An aligned access of `Width` bytes wholly inside internal or external RAM, or a byte or halfword read
    // of a register that reads as plain bytes, where no device and no report can be involved; a null host
    // otherwise. The caller charges `cost` itself.
    template <uint32_t Width, bool Write>
    DirectAccess direct(uint32_t address);
    // An aligned write of `Width` bytes to a register in 0x040000-0x04FFFF whose writes are untimed, made
    // at no wait; false, with nothing done, for any other. Nothing may observe the bus.
    template <uint32_t Width>
    bool write_untimed(uint32_t address, uint32_t value);
    // An aligned halfword write to the flash device, made as `write16` makes it: the cycles it costs, for
    // the caller to charge, or -1, with nothing done, for any other write. Nothing may observe the bus. Kept
    // out of line, so that the CPU's fast loop keeps its registers as the words in RAM want them.
    int32_t write_flash16(uint32_t address, uint16_t value);
    // The same through `device`, which is the device installed, as its own type: a caller that knows the
    // type makes the write without a virtual call, or inline. Made untold: the CPU's loop, which makes these
    // writes, runs only while nothing listens.
    template <typename Device>
    int32_t write_flash16(Device& device, uint32_t address, uint16_t value) {
        const uint32_t m = address & k_address_mask;
        if (observer_ != nullptr || (m & 1) != 0 || m < FLASH_BASE || m - FLASH_BASE >= flash_size_)
            return -1;
        device.write16_untold(m - FLASH_BASE, value);
        return static_cast<int32_t>(charge(flash_wait, 2));
    }
    // Whether `address` lies in the flash device's window, from 0xC00000.
    static bool in_flash(uint32_t address) { return (address & k_address_mask) >= FLASH_BASE; }
    // Whether `address` lies in 0x040000-0x04FFFF, where registers may read plainly or write untimed.
    static bool in_io_registers(uint32_t address) {
        return (address & k_address_mask) - k_io_table_base < k_io_primary;
    }

    // Folds the mirrors of 0x040000-0x04FFFF, then takes over the record's callables; throws
    // std::runtime_error for an odd address or one above 0x07FFFF.
    void register_io(uint32_t address, IoHandler handler);
    // Names the bytes of each register listed, which must lie in registered halfwords and be named once;
    // throws std::runtime_error otherwise. The rows must outlive the bus.
    void name_io(std::span<const IoRegister> registers);
    // The byte at an I/O address as a read answers it, unobserved: a read handler changes nothing, and an
    // I/O read charges no cycles.
    uint8_t peek_io(uint32_t address) { return io_read8(address & k_address_mask); }
    // Whether a handler answers the halfword at an I/O address.
    bool io_registered(uint32_t address) const {
        const uint32_t m = address & k_address_mask;
        return in_io_window(m) && io_index(fold(m & ~1u)) != 0;
    }
    // The register listed at the byte at an I/O address; null where none is.
    const IoRegister* io_register(uint32_t address) const {
        const uint32_t m = address & k_address_mask;
        return in_io_window(m) ? io_entry(fold(m & ~1u)).names[m & 1] : nullptr;
    }
    // Its name; empty where none is listed.
    const char* io_name(uint32_t address) const {
        const IoRegister* row = io_register(address);
        return row != nullptr ? row->name : "";
    }

    FlashDevice& flash() { return *flash_; }
    const FlashDevice& flash() const { return *flash_; }
    void install_flash(std::unique_ptr<FlashDevice> device);  // destroys the previous device

    // The memories, whose contents a caller may change but whose sizes stay as built.
    std::vector<uint8_t>& iram() { return iram_; }
    std::vector<uint8_t>& ext_ram() { return ext_ram_; }
    const std::vector<uint8_t>& iram() const { return iram_; }
    const std::vector<uint8_t>& ext_ram() const { return ext_ram_; }

    int32_t ext_ram_wait = 2;
    int32_t flash_wait = 2;
    int32_t cycle_scale = 1;
    uint32_t cycles = 0;  // access-time counter; wraps modulo 2^32
    bool fault_latch = false;
    StderrDiagSink default_sink;
    DiagSink* sink = &default_sink;

    static constexpr uint32_t k_io_entries = 0x20000;

  private:
    // A register's record, but for its write.
    struct IoRecord {
        std::function<uint16_t()> read;
        const uint8_t* plain_reads = nullptr;
        std::array<const IoRegister*, 2> names{};  // the registers listed at the low and the high byte
    };
    // A register's write, kept apart from the record in a table of rows of a cache line each, so that an
    // untimed write reaches its handler in one step from the slot.
    struct alignas(64) IoWriteRow {
        IoWrite write;
        bool untimed = false;
    };

    static constexpr uint32_t k_fetch_mask = 0x0FFFFFFE;
    static constexpr uint32_t k_iram_mask = k_iram_size - 1;
    static constexpr uint32_t k_io_unfolded = 0x060000;  // addresses below fold onto 0x040000-0x04FFFF
    static constexpr uint32_t k_io_table_base = 0x040000;
    static constexpr uint32_t k_io_primary = 0x010000;  // 0x040000-0x04FFFF, which the mirrors fold onto

    static bool in_ext_window(uint32_t m) { return m - k_ext_ram_base < k_ext_ram_window; }
    static bool in_io_window(uint32_t m) { return m - k_io_base < k_io_window; }
    static uint32_t fold(uint32_t m) { return m < k_io_unfolded ? k_io_table_base + (m & 0xFFFF) : m; }

    uint32_t charge(int32_t wait, uint32_t access) const {
        return (static_cast<uint32_t>(wait) + access) * static_cast<uint32_t>(cycle_scale);
    }
    // A data access of `Width` bytes through `wait` states: a write takes a cycle more, and a word is two
    // halfword accesses.
    template <uint32_t Width, bool Write>
    uint32_t access_charge(int32_t wait) const {
        return charge(wait, Write ? 2 : 1) * (Width == 4 ? 2 : 1);
    }
    // Whether the `width` bytes from `offset` lie in the external RAM; an offset below its window, which
    // wraps round, never does.
    bool ext_fits(uint32_t offset, uint32_t width) const { return uint64_t{offset} + width <= ext_size_; }
    uint16_t io_index(uint32_t folded) const { return io_slots_[(folded >> 1) - (k_io_table_base >> 1)]; }
    const IoRecord& io_entry(uint32_t folded) const { return io_records_[io_index(folded)]; }

    uint8_t io_read8(uint32_t m);
    uint16_t io_read16(uint32_t m);
    void io_write8(uint32_t m, uint8_t value);
    void io_write16(uint32_t m, uint16_t value);

    // Reports the access, latches the fault and gives the aligned address the access then uses.
    [[gnu::cold, gnu::noinline]] uint32_t misaligned(const DiagEntry& entry, uint32_t m, uint32_t low_bits);
    // An external-RAM access that does not lie wholly inside the RAM: missing bytes read 0xFF and take
    // no writes.
    [[gnu::cold, gnu::noinline]] uint32_t ext_read_partial(uint32_t offset, uint32_t width) const;
    [[gnu::cold, gnu::noinline]] void ext_write_partial(uint32_t offset, uint32_t value, uint32_t width);

    std::vector<uint8_t> iram_;
    std::vector<uint8_t> ext_ram_;
    uint32_t ext_size_;  // the external RAM's bytes, which never change, kept where one load finds them
    std::unique_ptr<FlashDevice> flash_;
    const uint8_t* flash_data_ = nullptr;  // the device's array, cached for array-mode reads and fetches
    uint32_t flash_size_ = 0;
    // One slot per halfword of 0x040000-0x07FFFE, holding the index of its record and its write row;
    // index 0 has no handlers. Only a few hundred registers exist, so the tables stay small however wide
    // the window.
    std::vector<uint16_t> io_slots_;
    std::vector<IoRecord> io_records_;
    std::vector<IoWriteRow> io_writes_;
    BusObserver* observer_ = nullptr;

    // The access itself with the observer set aside, then the observer told.
    template <typename T, T (Bus::*Read)(uint32_t)>
    [[gnu::cold, gnu::noinline]] T observed_read(uint32_t address) {
        BusObserver* observer = observer_;
        observer_ = nullptr;
        const T value = (this->*Read)(address);
        observer_ = observer;
        observer->read(address, value, sizeof(T));
        return value;
    }
    template <typename T, void (Bus::*Write)(uint32_t, T)>
    [[gnu::cold, gnu::noinline]] void observed_write(uint32_t address, T value) {
        BusObserver* observer = observer_;
        observer_ = nullptr;
        (this->*Write)(address, value);
        observer_ = observer;
        observer->write(address, value, sizeof(T));
    }
};

template <typename T>
inline T Bus::read(uint32_t address) {
    constexpr uint32_t width = sizeof(T);
    constexpr auto all_ones = static_cast<T>(~0u);
    if (observer_ != nullptr) [[unlikely]]
        return observed_read<T, &Bus::read<T>>(address);
    uint32_t m = address & k_address_mask;
    if constexpr (width > 1) {
        if ((m & (width - 1)) != 0) [[unlikely]]
            m = misaligned(width == 2 ? k_misalign_read16 : k_misalign_read32, m, width - 1);
    }
    if (in_ext_window(m)) {
        cycles += access_charge<width, false>(ext_ram_wait);
        const uint32_t offset = m - k_ext_ram_base;
        if (ext_fits(offset, width)) [[likely]]
            return load_le<T>(ext_ram_.data() + offset);
        return static_cast<T>(ext_read_partial(offset, width));
    }
    if (m >= FLASH_BASE) {
        const uint32_t offset = m - FLASH_BASE;
        if (offset >= flash_size_) return all_ones;
        cycles += access_charge<width, false>(flash_wait);
        if (flash_->array_mode()) [[likely]]
            return load_le<T>(flash_data_ + offset);
        if constexpr (width == 1) return flash_->read8(offset);
        if constexpr (width == 2) return flash_->read16(offset);
        if constexpr (width == 4) return flash_->read16(offset) | uint32_t{flash_->read16(offset + 2)} << 16;
    }
    if (in_io_window(m)) {
        if constexpr (width == 1) return io_read8(m);
        if constexpr (width == 2) return io_read16(m);
        if constexpr (width == 4) return io_read16(m) | uint32_t{io_read16(m + 2)} << 16;
    }
    if (m < k_iram_mirror_end) return load_le<T>(iram_.data() + (m & k_iram_mask));
    return all_ones;
}

template <typename T>
inline void Bus::write(uint32_t address, T value) {
    constexpr uint32_t width = sizeof(T);
    if (observer_ != nullptr) [[unlikely]]
        return observed_write<T, &Bus::write<T>>(address, value);
    uint32_t m = address & k_address_mask;
    if constexpr (width > 1) {
        if ((m & (width - 1)) != 0) [[unlikely]]
            m = misaligned(width == 2 ? k_misalign_write16 : k_misalign_write32, m, width - 1);
    }
    if (in_ext_window(m)) {
        cycles += access_charge<width, true>(ext_ram_wait);
        const uint32_t offset = m - k_ext_ram_base;
        if (ext_fits(offset, width)) [[likely]]
            store_le<T>(ext_ram_.data() + offset, value);
        else
            ext_write_partial(offset, value, width);
        return;
    }
    if (m >= FLASH_BASE) {
        const uint32_t offset = m - FLASH_BASE;
        if (offset >= flash_size_) return;
        cycles += access_charge<width, true>(flash_wait);
        // The flash sees a byte as a halfword write at the byte's own (possibly odd) offset, the byte in
        // both halves.
        if constexpr (width == 1) flash_->write16(offset, static_cast<uint16_t>(value * 0x0101));
        if constexpr (width == 2) flash_->write16(offset, value);
        if constexpr (width == 4) {
            flash_->write16(offset, static_cast<uint16_t>(value));
            flash_->write16(offset + 2, static_cast<uint16_t>(value >> 16));
        }
        return;
    }
    if (in_io_window(m)) {
        if constexpr (width == 1) io_write8(m, value);
        if constexpr (width == 2) io_write16(m, value);
        if constexpr (width == 4) {
            io_write16(m, static_cast<uint16_t>(value));
            io_write16(m + 2, static_cast<uint16_t>(value >> 16));
        }
        return;
    }
    if (m < k_iram_mirror_end) store_le<T>(iram_.data() + (m & k_iram_mask), value);
}

inline uint16_t Bus::fetch16(uint32_t address) {
    const uint32_t m = address & k_fetch_mask;
    // Fetches read the flash array whatever its command state, and never reach the I/O registers.
    if (m >= FLASH_BASE) {
        const uint32_t offset = m - FLASH_BASE;
        if (offset < flash_size_) [[likely]] {
            cycles += charge(flash_wait, 1);
            return load16(flash_data_ + offset);
        }
    } else if (m < k_iram_mirror_end) {
        cycles += 1;
        return load16(iram_.data() + (m & k_iram_mask));
    } else if (in_ext_window(m)) {
        cycles += charge(ext_ram_wait, 1);
        const uint32_t offset = m - k_ext_ram_base;
        if (ext_fits(offset, 2)) return load16(ext_ram_.data() + offset);
        return static_cast<uint16_t>(ext_read_partial(offset, 2));
    }
    cycles += 1;
    return 0xFFFF;
}

template <uint32_t Width, bool Write>
inline DirectAccess Bus::direct(uint32_t address) {
    const uint32_t m = address & k_address_mask;
    if ((m & (Width - 1)) != 0) return {nullptr, 0};
    if (m < k_iram_mirror_end) return {iram_.data() + (m & k_iram_mask), 0};
    const uint32_t offset = m - k_ext_ram_base;
    if (ext_fits(offset, Width)) {
        return {ext_ram_.data() + offset, access_charge<Width, Write>(ext_ram_wait)};
    }
    // A register read as plain bytes costs no wait, and its bytes are only read here; a word spans two
    // registers, and a mirror takes the ordinary path.
    if constexpr (!Write && Width <= 2) {
        if (in_io_registers(m)) {
            if (const uint8_t* bytes = io_entry(m).plain_reads; bytes != nullptr)
                return {const_cast<uint8_t*>(bytes) + (m & 1), 0};
        }
    }
    return {nullptr, 0};
}

template <uint32_t Width>
inline bool Bus::write_untimed(uint32_t address, uint32_t value) {
    const uint32_t m = address & k_address_mask;
    if (Width > 2 || observer_ != nullptr || (m & (Width - 1)) != 0 || !in_io_registers(m)) return false;
    const IoWriteRow& row = io_writes_[io_index(m)];
    if (!row.untimed) return false;
    if constexpr (Width == 1) row.write.byte(m & 1, static_cast<uint8_t>(value));
    if constexpr (Width == 2) row.write(static_cast<uint16_t>(value), k_both_bytes);
    return true;
}

inline uint8_t Bus::io_read8(uint32_t m) {
    const uint32_t f = fold(m);
    const IoRecord& handler = io_entry(f);
    if (!handler.read) return 0xFF;
    const uint16_t v = handler.read();
    return static_cast<uint8_t>((f & 1) != 0 ? v >> 8 : v);
}

inline uint16_t Bus::io_read16(uint32_t m) {
    const IoRecord& handler = io_entry(fold(m));
    return handler.read ? handler.read() : 0xFFFF;
}

inline void Bus::io_write8(uint32_t m, uint8_t value) {
    const uint32_t f = fold(m);
    io_writes_[io_index(f)].write.byte(f & 1, value);
}

inline void Bus::io_write16(uint32_t m, uint16_t value) {
    io_writes_[io_index(fold(m))].write(value, k_both_bytes);
}

}  // namespace vantle

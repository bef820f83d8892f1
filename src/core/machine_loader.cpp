#include "core/machine_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/core_options.h"
#include "core/joypad_keys.h"
#include "diag/text_format.h"
#include "flash/pfi.h"
#include "flash/sst39vf.h"

namespace vantle {

namespace {

// A machine built and loaded but not yet installed in the core state.
struct BuiltMachine {
    std::unique_ptr<Bus> bus;
    std::unique_ptr<Cpu> cpu;
    std::unique_ptr<VantlePeripherals> peripherals;
    uint32_t flash_bytes = 0;  // copied from the image
    std::vector<uint8_t> save_image;
    uint32_t save_header_len = 0;
    uint32_t save_flash_len = 0;
};

void print(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

// An image may declare more flash than the largest device holds. The loader refuses one whose flash
// data does not fit; one whose data fits but whose declared size does not is refused here, since the
// save image mirrors the declared size and would run past the device.
void check_declared_flash(uint32_t flash_size, const FlashDevice& flash) {
    if (flash_size > flash.size()) {
        throw std::runtime_error(
            format("retro_load_game: flash size 0x{:X} exceeds the 0x{:X}-byte flash device", flash_size,
                   flash.size()));
    }
}

// The save image is the image's leading bytes followed by the flash from offset 0, so that it is itself a
// PFI image of the flash; `save` is already sized for both.
void write_save_image(std::vector<uint8_t>& save, const uint8_t* header, uint32_t header_len,
                      const FlashDevice& flash) {
    std::copy_n(header, header_len, save.begin());
    std::copy_n(flash.data(), save.size() - header_len, save.begin() + header_len);
}

// The sound model, the end of an LCD block and a change of the CPU clock reach the core's own state.
void connect_to_core(CoreState& state, BuiltMachine& machine) {
    VantlePeripherals& p = *machine.peripherals;
    p.sound.attach(
        *machine.bus, p.hsdma, p.intc, &p.clock, [&state] { return state.cycle_counter; }, &p.timer16[1]);
    p.hsdma.on_ch0_done = [&state] { state.frame_ready = true; };
    p.clock.on_clock_change = [&state](uint32_t hz) { state.sys_clock_hz = hz; };
}

BuiltMachine build_machine(CoreState& state, const uint8_t* data, uint32_t size, const PFIHEADER& header) {
    // Nothing past the external RAM window is addressable, so a larger declared RAM is cut to it.
    const uint32_t ext_ram_size = std::min(pfi_ext_ram_size(header), k_ext_ram_window);
    const uint32_t flash_size = pfi_flash_size(header);

    BuiltMachine machine;
    machine.bus = std::make_unique<Bus>(ext_ram_size, std::min(flash_size, k_max_flash_size));
    machine.cpu = std::make_unique<Cpu>(*machine.bus);
    machine.peripherals = std::make_unique<VantlePeripherals>();
    machine.peripherals->attach(*machine.bus, *machine.cpu);
    connect_to_core(state, machine);
    machine.bus->install_flash(Sst39vf::for_flash_size(flash_size));
    machine.flash_bytes = pfi_load_blob(data, size, machine.bus->flash());
    check_declared_flash(flash_size, machine.bus->flash());
    machine.cpu->reset();

    machine.save_header_len = std::min(size, std::max(header.offset_to_flash, k_pfi_header_size));
    machine.save_flash_len = flash_size;
    machine.save_image.assign(std::size_t{machine.save_header_len} + machine.save_flash_len, 0);
    write_save_image(machine.save_image, data, machine.save_header_len, machine.bus->flash());
    return machine;
}

void install(CoreState& state, BuiltMachine&& machine) {
    state.bus = std::move(machine.bus);
    state.cpu = std::move(machine.cpu);
    state.peripherals = std::move(machine.peripherals);
    state.frame_ready = false;
    state.cycle_counter = 0;
    state.next_service = 0;
    state.sys_clock_hz = state.peripherals->clock.cpu_clock_hz();
    state.save_header.assign(machine.save_image.begin(),
                             machine.save_image.begin() + machine.save_header_len);
    state.save_image = std::move(machine.save_image);
    state.save_header_len = machine.save_header_len;
    state.save_flash_len = machine.save_flash_len;
    state.save_apply_pending = true;
}

}  // namespace

bool load_machine(CoreState& state, const retro_game_info* info) {
    if (info == nullptr || info->data == nullptr || info->size == 0) return false;
    const auto* data = static_cast<const uint8_t*>(info->data);
    // Nothing past the first 4 GiB can be used: the flash is at most 2 MiB and starts at a 32-bit offset.
    const auto size = static_cast<uint32_t>(std::min<std::size_t>(info->size, UINT32_MAX));

    PFIHEADER header;
    try {
        header = pfi_blob(data, size);
    } catch (const std::exception& e) {
        print(format("vantle_libretro: PFI header parse failed: {}\n", e.what()));
        return false;
    }

    BuiltMachine machine;
    try {
        machine = build_machine(state, data, size, header);
    } catch (const std::exception& e) {
        print(format("vantle_libretro: PFI load failed: {}\n", e.what()));
        return false;
    }
    const SYSTEMINFO& sysinfo = header.sysinfo;
    print(
        format("Loaded PFI blob: flash=0x{:X} bytes, sys_clock={} Hz, hard_ver=0x{:04X}, bios_ver=0x{:04X}\n",
               machine.flash_bytes, sysinfo.sys_clock, sysinfo.hard_ver, sysinfo.bios_ver));
    install(state, std::move(machine));

    if (state.environ_cb != nullptr) {
        // The front end only reads the table; the environment call takes a non-const pointer.
        state.environ_cb(k_env_set_input_descriptors,
                         const_cast<retro_input_descriptor*>(k_input_descriptors.data()));
    }
    read_core_options(state);
    return true;
}

void reset_machine(CoreState& state) {
    if (!state.peripherals || !state.cpu) return;
    state.peripherals->reset();
    state.cpu->reset();
    state.frame_ready = false;
    state.cycle_counter = 0;
    state.next_service = 0;
}

void apply_save_image(CoreState& state) {
    state.save_apply_pending = false;
    const std::size_t needed = std::size_t{state.save_header_len} + state.save_flash_len;
    if (state.save_image.size() < needed) return;
    if (!pfi_save_header_ok(state.save_image.data(), k_pfi_header_size)) {
        // Ignored, but not kept: left in the save RAM, a file the next load ignores too would carry
        // away everything the guest writes from now on. The save RAM mirrors the flash again.
        write_save_image(state.save_image, state.save_header.data(), state.save_header_len,
                         state.bus->flash());
        return;
    }
    state.bus->flash().load_image(0, state.save_image.data() + state.save_header_len, state.save_flash_len);
}

void refresh_save_image(CoreState& state) {
    if (state.save_image.empty()) return;
    FlashDevice& flash = state.bus->flash();
    const uint32_t sector = flash.sector_size();
    if (sector == 0 || !flash.any_dirty()) return;
    struct Copy {
        const uint8_t* from;
        uint8_t* to;
        uint32_t length;
        uint32_t sector;
    } copy{flash.data(), state.save_image.data() + state.save_header_len, state.save_flash_len, sector};
    // One captured pointer keeps the callable in std::function's own storage.
    flash.for_each_dirty([c = &copy](uint32_t index) {
        const uint64_t pos = uint64_t{index} * c->sector;
        if (pos >= c->length) return;
        std::memcpy(c->to + pos, c->from + pos, std::min<uint64_t>(c->sector, c->length - pos));
    });
    flash.clear_dirty();
}

}  // namespace vantle

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bus/bus.h"
#include "core/libretro_api.h"
#include "cpu/cpu.h"
#include "machine/vantle_peripherals.h"

namespace vantle {

inline constexpr uint32_t k_power_on_clock_hz = 24000000;

// Everything the core keeps between calls from the front end, in one record.
struct CoreState {
    // Host callbacks: empty until the front end sets them, never cleared afterwards.
    retro_environment_t environ_cb = nullptr;
    retro_video_refresh_t video_cb = nullptr;
    retro_audio_sample_batch_t audio_batch_cb = nullptr;
    retro_input_poll_t input_poll_cb = nullptr;
    retro_input_state_t input_state_cb = nullptr;

    // Core options; they outlive any loaded game.
    bool swap_ab = false;
    uint64_t tick_burst = 4000;  // peripheral service granularity in CPU cycles

    // The machine: present together after a successful load, absent together otherwise.
    std::unique_ptr<Bus> bus;
    std::unique_ptr<Cpu> cpu;
    std::unique_ptr<VantlePeripherals> peripherals;

    uint64_t cycle_counter = 0;  // CPU cycles since load or reset
    uint64_t next_service = 0;   // cycle at which the frame loop next services the peripherals
    bool frame_ready = false;    // a complete LCD frame arrived since the last picture
    uint32_t sys_clock_hz = k_power_on_clock_hz;

    // Save RAM as the host sees it: a PFI header followed by the current flash contents.
    std::vector<uint8_t> save_image;
    std::vector<uint8_t> save_header;  // the loaded image's leading bytes, for a save image built anew
    uint32_t save_header_len = 0;
    uint32_t save_flash_len = 0;
    bool save_apply_pending = false;

    bool has_machine() const { return bus && cpu && peripherals; }

    // Drops the loaded game; callbacks, options and sys_clock_hz stay.
    void tear_down();
};

extern CoreState core_state;

}  // namespace vantle

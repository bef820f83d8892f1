#pragma once

#include <cstdint>
#include <vector>

#include "core/libretro_api.h"

namespace vantle {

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

    // Save RAM as the host sees it: a PFI header followed by the current flash contents.
    std::vector<uint8_t> save_image;
    uint32_t save_header_len = 0;
    uint32_t save_flash_len = 0;
    bool save_apply_pending = false;

    // Drops the loaded game; callbacks and options stay.
    void tear_down();
};

extern CoreState core_state;

}  // namespace vantle

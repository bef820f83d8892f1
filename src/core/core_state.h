#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/libretro_api.h"
#include "machine/machine.h"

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

    // The loaded game's machine; null without one.
    std::unique_ptr<Machine> machine;

    // Save RAM as the host sees it: a PFI header followed by the current flash contents. The front end
    // may fill it before the first frame, which then applies it once.
    std::vector<uint8_t> save_image;
    bool save_apply_pending = false;

    // Drops the loaded game; callbacks and options stay.
    void tear_down();
};

extern CoreState core_state;

// Builds the machine for the PFI image in `info` in place of any earlier one and builds its save image.
// Prints one load message on standard error. A load that fails returns false and leaves an earlier
// machine and its save image untouched.
bool load_game(CoreState& state, const retro_game_info* info);

}  // namespace vantle

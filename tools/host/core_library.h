#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/libretro_api.h"
#include "host/shared_library.h"

namespace vantle {

// A libretro core opened with the platform's loader, with the entry points a front end drives. Closed on
// destruction.
class CoreLibrary {
  public:
    explicit CoreLibrary(const std::string& path);  // throws std::runtime_error

    decltype(&retro_set_environment) set_environment = nullptr;
    decltype(&retro_set_video_refresh) set_video_refresh = nullptr;
    decltype(&retro_set_audio_sample) set_audio_sample = nullptr;
    decltype(&retro_set_audio_sample_batch) set_audio_sample_batch = nullptr;
    decltype(&retro_set_input_poll) set_input_poll = nullptr;
    decltype(&retro_set_input_state) set_input_state = nullptr;
    decltype(&retro_get_system_av_info) get_system_av_info = nullptr;
    decltype(&retro_init) init = nullptr;
    decltype(&retro_deinit) deinit = nullptr;
    decltype(&retro_reset) reset = nullptr;
    decltype(&retro_run) run = nullptr;
    decltype(&retro_load_game) load_game = nullptr;
    decltype(&retro_unload_game) unload_game = nullptr;
    decltype(&retro_get_memory_data) get_memory_data = nullptr;
    decltype(&retro_get_memory_size) get_memory_size = nullptr;

  private:
    template <typename Fn>
    void resolve(Fn& fn, const char* name);

    SharedLibrary library_;
};

// The loaded game's save RAM as it stands; empty when the core has none.
std::vector<uint8_t> copy_save_ram(CoreLibrary& core);

// Hands `bytes` to the core as its save RAM by RetroArch's rule: a shorter file fills the front of the
// save RAM, a longer one is cut to its size. False when the core has no save RAM.
bool fill_save_ram(CoreLibrary& core, const std::vector<uint8_t>& bytes);

}  // namespace vantle

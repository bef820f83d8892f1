/*
 * Binds a libretro core's exported functions to typed pointers and moves save RAM in and out
 * through them. The constructor opens the library first, then looks up each entry point by its
 * exported name. The save helpers ask the core for pointer and size on every call and keep
 * neither.
 */
#include "host/core_library.h"

#include <algorithm>
#include <cstring>

namespace vantle {

CoreLibrary::CoreLibrary(const std::string& path) : library_(path) {
    resolve(set_environment, "retro_set_environment");
    resolve(set_video_refresh, "retro_set_video_refresh");
    resolve(set_audio_sample, "retro_set_audio_sample");
    resolve(set_audio_sample_batch, "retro_set_audio_sample_batch");
    resolve(set_input_poll, "retro_set_input_poll");
    resolve(set_input_state, "retro_set_input_state");
    resolve(get_system_av_info, "retro_get_system_av_info");
    resolve(init, "retro_init");
    resolve(deinit, "retro_deinit");
    resolve(reset, "retro_reset");
    resolve(run, "retro_run");
    resolve(load_game, "retro_load_game");
    resolve(unload_game, "retro_unload_game");
    resolve(get_memory_data, "retro_get_memory_data");
    resolve(get_memory_size, "retro_get_memory_size");
}

// The symbol comes back untyped and is cast to the member's own type, so name and member must
// match. The pointers are usable only while library_ stays open.
template <typename Fn>
void CoreLibrary::resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(library_.symbol(name));
}

std::vector<uint8_t> copy_save_ram(CoreLibrary& core) {
    const auto* ram = static_cast<const uint8_t*>(core.get_memory_data(k_memory_save_ram));
    const size_t size = core.get_memory_size(k_memory_save_ram);
    // Tested before the range is built, as a null pointer with a nonzero size would be read.
    if (ram == nullptr) return {};
    return {ram, ram + size};
}

bool fill_save_ram(CoreLibrary& core, const std::vector<uint8_t>& bytes) {
    void* ram = core.get_memory_data(k_memory_save_ram);
    const size_t size = core.get_memory_size(k_memory_save_ram);
    if (ram == nullptr || size == 0) return false;
    // With 8192 bytes of save RAM and a 2048-byte file, the first 2048 are overwritten and the
    // rest keep their contents.
    std::memcpy(ram, bytes.data(), std::min(size, bytes.size()));
    return true;
}

}  // namespace vantle

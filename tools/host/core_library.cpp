#include "host/core_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vantle {

CoreLibrary::CoreLibrary(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot open core: " + std::string(dlerror()));
    try {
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
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

CoreLibrary::~CoreLibrary() {
    dlclose(handle_);
}

template <typename Fn>
void CoreLibrary::resolve(Fn& fn, const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(path_ + ": the core does not export " + name);
    fn = reinterpret_cast<Fn>(symbol);
}

std::vector<uint8_t> copy_save_ram(CoreLibrary& core) {
    const auto* ram = static_cast<const uint8_t*>(core.get_memory_data(k_memory_save_ram));
    const size_t size = core.get_memory_size(k_memory_save_ram);
    if (ram == nullptr) return {};
    return {ram, ram + size};
}

bool fill_save_ram(CoreLibrary& core, const std::vector<uint8_t>& bytes) {
    void* ram = core.get_memory_data(k_memory_save_ram);
    const size_t size = core.get_memory_size(k_memory_save_ram);
    if (ram == nullptr || size == 0) return false;
    std::memcpy(ram, bytes.data(), std::min(size, bytes.size()));
    return true;
}

}  // namespace vantle

/*
 * Provides the libretro entry points as thin calls onto one shared core_state and one FrameLoop.
 * The front end first hands over its callbacks, which are kept in core_state for later calls;
 * loading a game works on that same state, and retro_run passes it to frame_loop for each host
 * frame. Save states, cheats and special loads are refused or ignored, so the save image is the
 * only machine memory exposed to the front end.
 */
#include "core/libretro_api.h"

#include "core/core_options.h"
#include "core/core_state.h"
#include "core/frame_loop.h"

namespace {

using vantle::core_state;

vantle::FrameLoop frame_loop;

constexpr const char* k_library_name = "vantle-emu";
constexpr const char* k_library_version = VANTLE_VERSION;  // the project's version, from CMake
constexpr const char* k_valid_extensions = "pfi";

}  // namespace

unsigned retro_api_version(void) {
    return k_retro_api_version;
}

void retro_set_environment(retro_environment_t cb) {
    // RetroArch calls this again after a load with callbacks that refuse or ignore commands, so it
    // touches nothing but the callback and the option declarations.
    core_state.environ_cb = cb;
    vantle::declare_core_options(cb);
}

void retro_set_video_refresh(retro_video_refresh_t cb) {
    core_state.video_cb = cb;
}

// Audio goes out in batches only.
void retro_set_audio_sample(retro_audio_sample_t) {}

void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    core_state.audio_batch_cb = cb;
}

void retro_set_input_poll(retro_input_poll_t cb) {
    core_state.input_poll_cb = cb;
}

void retro_set_input_state(retro_input_state_t cb) {
    core_state.input_state_cb = cb;
}

void retro_get_system_info(retro_system_info* info) {
    *info = {k_library_name, k_library_version, k_valid_extensions, false, false};
}

void retro_get_system_av_info(retro_system_av_info* info) {
    *info = {};
    using vantle::k_screen_height;
    using vantle::k_screen_width;
    // Base and maximum size are the same, so the picture never changes size; the ratio of width to
    // height means square pixels.
    info->geometry = {k_screen_width, k_screen_height, k_screen_width, k_screen_height,
                      static_cast<float>(k_screen_width) / static_cast<float>(k_screen_height)};
    info->timing = {vantle::k_frames_per_second, vantle::k_audio_rate};
}

void retro_init(void) {
    if (core_state.environ_cb == nullptr) return;
    // Two bytes a pixel, which k_video_pitch relies on.
    int format = k_pixel_format_rgb565;
    core_state.environ_cb(k_env_set_pixel_format, &format);
}

void retro_deinit(void) {
    // A front end normally unloads the game first, so tear_down has to cope with running twice in
    // a row.
    core_state.tear_down();
}

void retro_set_controller_port_device(unsigned, unsigned) {}

void retro_reset(void) {
    if (core_state.machine) core_state.machine->reset();
}

void retro_run(void) {
    frame_loop.run(core_state);
}

size_t retro_serialize_size(void) {
    // A size of zero tells the front end that there are no save states.
    return 0;
}

bool retro_serialize(void*, size_t) {
    return false;
}

bool retro_unserialize(const void*, size_t) {
    return false;
}

void retro_cheat_reset(void) {}

void retro_cheat_set(unsigned, bool, const char*) {}

bool retro_load_game(const retro_game_info* game) {
    return vantle::load_game(core_state, game);
}

bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
    return false;
}

void retro_unload_game(void) {
    core_state.tear_down();
}

unsigned retro_get_region(void) {
    return k_region_ntsc;
}

void* retro_get_memory_data(unsigned id) {
    // Null here goes with a size of 0 from retro_get_memory_size while no save image exists.
    // Otherwise the front end reads and writes the image in place, and apply_save_image later
    // carries it into the flash.
    if (id != k_memory_save_ram || core_state.save_image.empty()) return nullptr;
    return core_state.save_image.data();
}

size_t retro_get_memory_size(unsigned id) {
    return id == k_memory_save_ram ? core_state.save_image.size() : 0;
}

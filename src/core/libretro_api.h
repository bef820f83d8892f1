/*
 * Declares the C interface over which a libretro front end drives this core. The front end hands
 * over its callbacks, loads a game and then asks for one frame at a time, while the core sends
 * video, audio, input polls and environment requests back through those callbacks. Numbers, field
 * order and field types are a binary contract with a separately built program, so changing one can
 * break it without a compile error.
 */
#pragma once

// The part of the libretro API (version 1) this core uses, declared from the published ABI.

#include <cstddef>
#include <cstdint>

extern "C" {

// A DLL exports what is marked so, and then only that; an ELF object what has default visibility.
#ifdef _WIN32
#define VANTLE_RETRO_EXPORT __declspec(dllexport)
#else
#define VANTLE_RETRO_EXPORT __attribute__((visibility("default")))
#endif

inline constexpr unsigned k_retro_api_version = 1;

// The command number decides what the environment callback's void pointer refers to, and the
// compiler cannot check the match. Command 11, for example, takes an array of
// retro_input_descriptor, which load_machine passes.
inline constexpr unsigned k_env_set_pixel_format = 10;
inline constexpr unsigned k_env_set_input_descriptors = 11;
inline constexpr unsigned k_env_get_variable = 15;
inline constexpr unsigned k_env_get_variable_update = 17;
inline constexpr unsigned k_env_get_core_options_version = 52;
inline constexpr unsigned k_env_set_core_options_v2 = 67;

inline constexpr int k_pixel_format_rgb565 = 2;
inline constexpr unsigned k_device_joypad = 1;
inline constexpr unsigned k_memory_save_ram = 0;
inline constexpr unsigned k_region_ntsc = 0;

// Id 1 is not declared, so the ids leave a gap: an array indexed directly by them needs nine
// entries for these eight buttons.
enum RetroJoypadId : unsigned {
    k_joypad_b = 0,
    k_joypad_select = 2,
    k_joypad_start = 3,
    k_joypad_up = 4,
    k_joypad_down = 5,
    k_joypad_left = 6,
    k_joypad_right = 7,
    k_joypad_a = 8,
};

using retro_environment_t = bool (*)(unsigned cmd, void* data);
using retro_video_refresh_t = void (*)(const void* data, unsigned width, unsigned height, size_t pitch);
using retro_audio_sample_t = void (*)(int16_t left, int16_t right);
using retro_audio_sample_batch_t = size_t (*)(const int16_t* data, size_t frames);
using retro_input_poll_t = void (*)();
using retro_input_state_t = int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);

struct retro_system_info {
    const char* library_name;
    const char* library_version;
    const char* valid_extensions;
    bool need_fullpath;
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

struct retro_system_av_info {
    retro_game_geometry geometry;
    retro_system_timing timing;
};

// load_machine reads data and size and refuses a null pointer or zero bytes, so a front end that
// passes just a path cannot load a game.
struct retro_game_info {
    const char* path;
    const void* data;
    size_t size;
    const char* meta;
};

struct retro_variable {
    const char* key;
    const char* value;
};

// Descriptors are passed as an array without a count; an entry with a null description ends it.
struct retro_input_descriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char* description;
};

inline constexpr std::size_t k_num_core_option_values_max = 128;

struct retro_core_option_value {
    const char* value;
    const char* label;
};

struct retro_core_option_v2_category {
    const char* key;
    const char* desc;
    const char* info;
};

// The value table lies inside the struct, so its length is part of the layout: with 8-byte
// pointers default_value is at 48 + 128 * 16 = 2096 bytes and entries are 2104 bytes apart. A null
// value ends the table, which leaves room for 127 choices.
struct retro_core_option_v2_definition {
    const char* key;
    const char* desc;
    const char* desc_categorized;
    const char* info;
    const char* info_categorized;
    const char* category_key;
    retro_core_option_value values[k_num_core_option_values_max];
    const char* default_value;
};

// The front end only reads through these two pointers, so they are const here; the layout is unchanged.
struct retro_core_options_v2 {
    const retro_core_option_v2_category* categories;
    const retro_core_option_v2_definition* definitions;
};

VANTLE_RETRO_EXPORT unsigned retro_api_version(void);
VANTLE_RETRO_EXPORT void retro_set_environment(retro_environment_t cb);
VANTLE_RETRO_EXPORT void retro_set_video_refresh(retro_video_refresh_t cb);
VANTLE_RETRO_EXPORT void retro_set_audio_sample(retro_audio_sample_t cb);
VANTLE_RETRO_EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
VANTLE_RETRO_EXPORT void retro_set_input_poll(retro_input_poll_t cb);
VANTLE_RETRO_EXPORT void retro_set_input_state(retro_input_state_t cb);
VANTLE_RETRO_EXPORT void retro_get_system_info(retro_system_info* info);
// Asked for after a game is loaded, whereas retro_get_system_info may be called even before
// retro_init.
VANTLE_RETRO_EXPORT void retro_get_system_av_info(retro_system_av_info* info);
VANTLE_RETRO_EXPORT void retro_init(void);
VANTLE_RETRO_EXPORT void retro_deinit(void);
VANTLE_RETRO_EXPORT void retro_set_controller_port_device(unsigned port, unsigned device);
VANTLE_RETRO_EXPORT void retro_reset(void);
VANTLE_RETRO_EXPORT void retro_run(void);
VANTLE_RETRO_EXPORT size_t retro_serialize_size(void);
VANTLE_RETRO_EXPORT bool retro_serialize(void* data, size_t size);
VANTLE_RETRO_EXPORT bool retro_unserialize(const void* data, size_t size);
VANTLE_RETRO_EXPORT void retro_cheat_reset(void);
VANTLE_RETRO_EXPORT void retro_cheat_set(unsigned index, bool enabled, const char* code);
VANTLE_RETRO_EXPORT bool retro_load_game(const retro_game_info* game);
VANTLE_RETRO_EXPORT bool retro_load_game_special(unsigned game_type, const retro_game_info* info,
                                                 size_t num_info);
VANTLE_RETRO_EXPORT void retro_unload_game(void);
VANTLE_RETRO_EXPORT unsigned retro_get_region(void);
// The front end reads and writes the save RAM through this pointer directly, for as many bytes as
// retro_get_memory_size gives for the same id.
VANTLE_RETRO_EXPORT void* retro_get_memory_data(unsigned id);
VANTLE_RETRO_EXPORT size_t retro_get_memory_size(unsigned id);

}  // extern "C"

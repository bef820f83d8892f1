// The page's front end: the few calls its JavaScript makes into the core, compiled with the core into one
// WebAssembly module. The page reads the picture, the sound and the save RAM straight out of the module's
// memory through the pointers these calls return.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/libretro_api.h"

namespace {

std::vector<uint32_t> picture;   // RGBA bytes, as a canvas's ImageData holds them
const uint8_t* frame = nullptr;  // the core's last frame, RGB565
unsigned frame_width = 0, frame_height = 0;
size_t frame_pitch = 0;
std::vector<float> sound;     // the last frame's samples, one channel
std::vector<uint8_t> stored;  // the save RAM as the page last stored it
uint32_t held = 0;            // one bit per joypad id

bool environment(unsigned cmd, void* data) {
    if (cmd == k_env_set_pixel_format) return *static_cast<const int*>(data) == k_pixel_format_rgb565;
    // No option is offered, so the core keeps its defaults.
    return false;
}

// The core keeps its frame until it draws the next one, so the page widens it only when it shows it:
// several frames run between two display frames when the sound or fast forward asks for them.
void show(const void* data, unsigned width, unsigned height, size_t pitch) {
    frame = static_cast<const uint8_t*>(data);
    frame_width = width;
    frame_height = height;
    frame_pitch = pitch;
}

// Both channels carry the handheld's one sound path, so the left one is kept.
size_t play(const int16_t* data, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        sound.push_back(static_cast<float>(data[2 * i]) / 32768.0f);
    return frames;
}

void poll() {}

int16_t button(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0 || device != k_device_joypad || id >= 32) return 0;
    return static_cast<int16_t>((held >> id) & 1);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_start() {
    retro_set_environment(environment);
    retro_set_video_refresh(show);
    retro_set_audio_sample_batch(play);
    retro_set_input_poll(poll);
    retro_set_input_state(button);
    retro_init();
}

// The page loads each game into a module of its own, so nothing of an earlier game (its last picture
// among them) carries over.
EMSCRIPTEN_KEEPALIVE bool web_load(const uint8_t* image, size_t size) {
    const retro_game_info game{"game.pfi", image, size, nullptr};
    if (!retro_load_game(&game)) return false;
    stored.clear();
    return true;
}

EMSCRIPTEN_KEEPALIVE void web_reset() {
    retro_reset();
}

EMSCRIPTEN_KEEPALIVE void web_run(uint32_t buttons) {
    held = buttons;
    sound.clear();
    retro_run();
}

// The same widening of RGB565 as vantle-run's PNG, so the canvas and the native picture compare equal.
EMSCRIPTEN_KEEPALIVE const uint32_t* web_picture() {
    picture.resize(std::size_t{frame_width} * frame_height);
    for (unsigned y = 0; y < frame_height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(frame + y * frame_pitch);
        for (unsigned x = 0; x < frame_width; ++x) {
            const uint32_t r = row[x] >> 11, g = (row[x] >> 5) & 0x3F, b = row[x] & 0x1F;
            picture[std::size_t{y} * frame_width + x] =
                0xFF000000u | ((b << 3 | b >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (r << 3 | r >> 2);
        }
    }
    return picture.data();
}

EMSCRIPTEN_KEEPALIVE const float* web_sound() {
    return sound.data();
}

EMSCRIPTEN_KEEPALIVE size_t web_sound_length() {
    return sound.size();
}

EMSCRIPTEN_KEEPALIVE uint8_t* web_save() {
    return static_cast<uint8_t*>(retro_get_memory_data(k_memory_save_ram));
}

EMSCRIPTEN_KEEPALIVE size_t web_save_size() {
    return retro_get_memory_size(k_memory_save_ram);
}

// True once for each change of the save RAM since the last call (or since the load), so the page stores
// only what the guest wrote.
EMSCRIPTEN_KEEPALIVE bool web_save_changed() {
    const uint8_t* save = web_save();
    const size_t size = web_save_size();
    if (save == nullptr || (stored.size() == size && std::memcmp(stored.data(), save, size) == 0))
        return false;
    stored.assign(save, save + size);
    return true;
}

}  // extern "C"

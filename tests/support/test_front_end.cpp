/*
 * Plays the front end's side of the libretro API for a test: it loads the core, resolves its entry
 * points and gives it static functions as callbacks. Those callbacks carry no user pointer, so the
 * recording ones reach their instance through `current_`, which is why a second live instance is
 * refused. A test sets the answer fields, registers the callbacks and calls through `core`; the
 * core calls back in turn, and the records grow in the order of its calls.
 */
#include "support/test_front_end.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantle::test {

namespace {

// `Fn` is deduced from the slot, so the cast takes the slot's declared type. The compiler can't
// check the name against it: a name paired with the wrong slot would still build.
template <typename Fn>
void look_up(const SharedLibrary& library, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(library.symbol(name));
}

}  // namespace

TestFrontEnd* TestFrontEnd::current_ = nullptr;

TestFrontEnd::TestFrontEnd() {
    if (current_ != nullptr) throw std::logic_error("TestFrontEnd: another front end is alive");
    // A core still mapped from an earlier front end would carry its static state over.
    if (SharedLibrary::is_loaded(VANTLE_CORE_PATH))
        throw std::runtime_error("TestFrontEnd: core is still loaded from an earlier front end");
    library_ = std::make_unique<SharedLibrary>(VANTLE_CORE_PATH);
    look_up(*library_, "retro_api_version", core.api_version);
    look_up(*library_, "retro_set_environment", core.set_environment);
    look_up(*library_, "retro_set_video_refresh", core.set_video_refresh);
    look_up(*library_, "retro_set_audio_sample", core.set_audio_sample);
    look_up(*library_, "retro_set_audio_sample_batch", core.set_audio_sample_batch);
    look_up(*library_, "retro_set_input_poll", core.set_input_poll);
    look_up(*library_, "retro_set_input_state", core.set_input_state);
    look_up(*library_, "retro_get_system_info", core.get_system_info);
    look_up(*library_, "retro_get_system_av_info", core.get_system_av_info);
    look_up(*library_, "retro_init", core.init);
    look_up(*library_, "retro_deinit", core.deinit);
    look_up(*library_, "retro_set_controller_port_device", core.set_controller_port_device);
    look_up(*library_, "retro_reset", core.reset);
    look_up(*library_, "retro_run", core.run);
    look_up(*library_, "retro_serialize_size", core.serialize_size);
    look_up(*library_, "retro_serialize", core.serialize);
    look_up(*library_, "retro_unserialize", core.unserialize);
    look_up(*library_, "retro_cheat_reset", core.cheat_reset);
    look_up(*library_, "retro_cheat_set", core.cheat_set);
    look_up(*library_, "retro_load_game", core.load_game);
    look_up(*library_, "retro_load_game_special", core.load_game_special);
    look_up(*library_, "retro_unload_game", core.unload_game);
    look_up(*library_, "retro_get_region", core.get_region);
    look_up(*library_, "retro_get_memory_data", core.get_memory_data);
    look_up(*library_, "retro_get_memory_size", core.get_memory_size);
    // Set last: if an earlier step throws, the destructor doesn't run, and `current_` must still
    // be null for the next front end.
    current_ = this;
}

// Neither `retro_unload_game` nor `retro_deinit` is called here; a test that needs them calls them
// while the front end is alive. `library_` is destroyed after this body.
TestFrontEnd::~TestFrontEnd() {
    current_ = nullptr;
}

void TestFrontEnd::set_environment() {
    core.set_environment(&TestFrontEnd::environment);
}

void TestFrontEnd::set_callbacks() {
    core.set_video_refresh(&TestFrontEnd::video_refresh);
    core.set_audio_sample(&TestFrontEnd::audio_sample);
    core.set_audio_sample_batch(&TestFrontEnd::audio_sample_batch);
    core.set_input_poll(&TestFrontEnd::input_poll);
    core.set_input_state(&TestFrontEnd::input_state);
}

// `info` lives only for the call and points straight into the caller's vector; no copy is made
// here.
bool TestFrontEnd::load_game(const std::vector<uint8_t>& image) {
    const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
    return core.load_game(&info);
}

std::vector<unsigned> TestFrontEnd::env_commands() const {
    std::vector<unsigned> commands;
    for (const EnvCall& call : env_calls)
        commands.push_back(call.cmd);
    return commands;
}

bool TestFrontEnd::refusing_environment(unsigned, void*) {
    return false;
}

bool TestFrontEnd::environment(unsigned cmd, void* data) {
    return current_->answer(cmd, data);
}

// Every command is recorded, refused ones included. What the core passed in is saved before the
// answer overwrites it, and the record is stored after the switch, once its fields are filled.
bool TestFrontEnd::answer(unsigned cmd, void* data) {
    EnvCall call{cmd, data, 0, {}};
    bool result = false;
    switch (cmd) {
        case k_env_get_core_options_version: {
            auto* version = static_cast<unsigned*>(data);
            call.initial = *version;
            *version = options_version;
            result = options_version_answer;
            break;
        }
        case k_env_set_core_options_v2: result = true; break;
        case k_env_set_pixel_format:
            call.initial = *static_cast<const int*>(data);
            result = pixel_format_answer;
            break;
        case k_env_set_input_descriptors: result = true; break;
        case k_env_get_variable: {
            auto* variable = static_cast<retro_variable*>(data);
            call.initial = variable->value != nullptr ? 1 : 0;
            call.key = variable->key;
            const auto found = variables.find(call.key);
            if (found != variables.end()) {
                // The core gets a pointer into `variables`, so it holds only until the test
                // changes or erases that entry.
                variable->value = found->second ? found->second->c_str() : nullptr;
                result = true;
            }
            break;
        }
        case k_env_get_variable_update: {
            auto* updated = static_cast<bool*>(data);
            call.initial = *updated ? 1 : 0;
            *updated = variables_updated;
            result = true;
            break;
        }
        default: break;
    }
    env_calls.push_back(std::move(call));
    return result;
}

void TestFrontEnd::video_refresh(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    TestFrontEnd& self = *current_;
    ++self.video_calls;
    self.last_width = width;
    self.last_height = height;
    self.last_pitch = pitch;
    // A null frame is libretro's way to repeat the previous one: the call and its sizes count, but
    // `last_frame` keeps its pixels.
    if (data == nullptr) return;
    self.last_frame.resize(std::size_t{width} * height);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (unsigned y = 0; y < height; ++y) {
        // The pitch is in bytes, the destination in pixels: with width 240 and pitch 512, row 1 is
        // read from byte 512 and lands at pixel 240.
        std::memcpy(self.last_frame.data() + std::size_t{y} * width, bytes + y * pitch,
                    width * sizeof(uint16_t));
    }
}

void TestFrontEnd::audio_sample(int16_t, int16_t) {
    ++current_->single_samples;
}

std::size_t TestFrontEnd::audio_sample_batch(const int16_t* data, std::size_t frames) {
    // A frame is one left/right pair, so 3 frames append 6 values. Returning `frames` reports the
    // whole batch as consumed.
    current_->audio.insert(current_->audio.end(), data, data + 2 * frames);
    current_->audio_batches.push_back(frames);
    return frames;
}

void TestFrontEnd::input_poll() {
    ++current_->polls;
}

int16_t TestFrontEnd::input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    // Recorded before the filter below, so queries for other ports or devices show up too, though
    // they read 0.
    current_->input_queries.push_back({port, device, index, id});
    if (port != 0 || device != k_device_joypad || index != 0) return 0;
    const auto found = current_->joypad.find(id);
    return found != current_->joypad.end() ? found->second : 0;
}

}  // namespace vantle::test

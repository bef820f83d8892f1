#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/libretro_api.h"
#include "host/shared_library.h"

namespace vantle::test {

// The 25 entry points of the loaded core, looked up by name.
struct CoreApi {
    decltype(&retro_api_version) api_version;
    decltype(&retro_set_environment) set_environment;
    decltype(&retro_set_video_refresh) set_video_refresh;
    decltype(&retro_set_audio_sample) set_audio_sample;
    decltype(&retro_set_audio_sample_batch) set_audio_sample_batch;
    decltype(&retro_set_input_poll) set_input_poll;
    decltype(&retro_set_input_state) set_input_state;
    decltype(&retro_get_system_info) get_system_info;
    decltype(&retro_get_system_av_info) get_system_av_info;
    decltype(&retro_init) init;
    decltype(&retro_deinit) deinit;
    decltype(&retro_set_controller_port_device) set_controller_port_device;
    decltype(&retro_reset) reset;
    decltype(&retro_run) run;
    decltype(&retro_serialize_size) serialize_size;
    decltype(&retro_serialize) serialize;
    decltype(&retro_unserialize) unserialize;
    decltype(&retro_cheat_reset) cheat_reset;
    decltype(&retro_cheat_set) cheat_set;
    decltype(&retro_load_game) load_game;
    decltype(&retro_load_game_special) load_game_special;
    decltype(&retro_unload_game) unload_game;
    decltype(&retro_get_region) get_region;
    decltype(&retro_get_memory_data) get_memory_data;
    decltype(&retro_get_memory_size) get_memory_size;
};

// One environment command the core issued.
struct EnvCall {
    unsigned cmd = 0;
    const void* data = nullptr;  // as passed; only data the core keeps in static storage stays valid
    // What the core had put into `data` before the front end answered: the unsigned of 52, the pixel
    // format of 10, the bool of 17, and for 15 whether the value pointer was non-null (1) or null (0).
    int64_t initial = 0;
    std::string key;  // 15: the variable asked for
};

struct InputQuery {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;

    bool operator==(const InputQuery&) const = default;
};

// A black-box libretro front end: loads the built core with the platform's loader, hands it callbacks that
// record everything the core does with them, and answers environment commands as a test sets it up to. The
// core's static state is fresh for every instance; only one instance may exist at a time.
class TestFrontEnd {
  public:
    TestFrontEnd();
    ~TestFrontEnd();
    TestFrontEnd(const TestFrontEnd&) = delete;
    TestFrontEnd& operator=(const TestFrontEnd&) = delete;

    // Hands the core this front end's environment callback.
    void set_environment();
    // Hands the core the video, both audio, input poll and input state callbacks.
    void set_callbacks();
    // Loads `image` as in-memory content (no path).
    bool load_game(const std::vector<uint8_t>& image);

    std::vector<unsigned> env_commands() const;

    // A stand-in environment callback that refuses every command without recording it.
    static bool refusing_environment(unsigned cmd, void* data);

    CoreApi core{};

    // Answers.
    bool options_version_answer = true;  // result of 52
    unsigned options_version = 2;        // written back by 52 whatever the result
    bool pixel_format_answer = true;     // result of 10
    // 15: a key absent here is refused; a key mapped to nullopt is accepted with a null value.
    std::map<std::string, std::optional<std::string>> variables;
    bool variables_updated = false;      // written back by 17, which always succeeds
    std::map<unsigned, int16_t> joypad;  // input state of joypad 0 by button id; others read 0

    // Records.
    std::vector<EnvCall> env_calls;
    unsigned video_calls = 0;
    std::vector<uint16_t> last_frame;  // RGB565, row-major, pitch removed
    unsigned last_width = 0;
    unsigned last_height = 0;
    std::size_t last_pitch = 0;
    std::vector<int16_t> audio;  // every batch, interleaved left/right
    std::vector<std::size_t> audio_batches;
    unsigned single_samples = 0;
    unsigned polls = 0;
    std::vector<InputQuery> input_queries;

  private:
    static bool environment(unsigned cmd, void* data);
    static void video_refresh(const void* data, unsigned width, unsigned height, std::size_t pitch);
    static void audio_sample(int16_t left, int16_t right);
    static std::size_t audio_sample_batch(const int16_t* data, std::size_t frames);
    static void input_poll();
    static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);

    bool answer(unsigned cmd, void* data);

    static TestFrontEnd* current_;
    std::unique_ptr<SharedLibrary> library_;
};

}  // namespace vantle::test

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/core_library.h"
#include "host/wav_file.h"

namespace vantle {

// One scripted button: held down from frame `first` to frame `last`, both included, counting from 1.
struct ButtonPress {
    const ButtonName* button;
    uint64_t first;
    uint64_t last;
};

// The host side of the libretro callbacks: answers environment commands, keeps the last picture, passes
// audio to a WAV file and answers input queries from a button script or from the buttons held. The
// callbacks are plain C functions, so one front end at a time is reachable through a static pointer.
class FrontEnd {
  public:
    FrontEnd(std::map<std::string, std::string> settings, std::vector<ButtonPress> presses);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    void connect_environment(CoreLibrary& core);
    void connect_av(CoreLibrary& core);
    void record_audio(std::unique_ptr<WavFile> wav);
    void begin_frame(uint64_t frame);  // counting from 1
    void hold(uint32_t buttons);       // bit n: joypad button id n, held until the next call

    // --set keys the core did not declare as options.
    std::vector<std::string> undeclared_settings() const;

    bool has_picture() const { return !picture_.empty(); }
    const std::vector<uint16_t>& picture() const { return picture_; }
    uint32_t picture_width() const { return width_; }
    uint32_t picture_height() const { return height_; }
    WavFile* wav() { return wav_.get(); }

  private:
    static bool environment(unsigned cmd, void* data);
    static void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch);
    static void audio_sample(int16_t left, int16_t right);
    static size_t audio_sample_batch(const int16_t* data, size_t frames);
    static void input_poll();
    static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);

    bool handle_environment(unsigned cmd, void* data);
    void declare_options(const retro_core_options_v2& options);

    static FrontEnd* active_;

    std::map<std::string, std::string> settings_;
    std::vector<ButtonPress> presses_;
    std::map<std::string, std::string> option_values_;  // what GET_VARIABLE answers
    bool update_pending_ = false;
    uint32_t pressed_ = 0;  // bit n: joypad button id n held this frame
    std::vector<uint16_t> picture_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::unique_ptr<WavFile> wav_;
};

}  // namespace vantle

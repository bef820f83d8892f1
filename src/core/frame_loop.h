#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/core_state.h"
#include "machine/picture.h"

namespace vantle {

inline constexpr std::size_t k_video_pitch = k_screen_width * sizeof(uint16_t);
inline constexpr uint32_t k_audio_rate = 32000;
inline constexpr std::size_t k_audio_frames_max = 4096;  // the most one host frame hands over

// retro_run's work: one host frame of emulated time, then one picture and the frame's share of audio.
// Its buffers live as long as the core and survive loads, resets and teardown.
class FrameLoop {
  public:
    // White until the first LCD block arrives.
    FrameLoop() { render_levels(lcd_levels_, video_frame_); }

    void run(CoreState& state);

  private:
    // How many audio frames this host frame hands over: 533, 533, 534, repeating, so that 60 host frames
    // carry exactly one second at 32000 Hz.
    std::size_t audio_frames_due();
    LcdLevels lcd_levels_{};
    VideoFrame video_frame_{};
    uint32_t audio_remainder_ = 0;  // sixtieths of a sample carried to the next host frame
    std::array<int16_t, k_audio_frames_max> audio_pop_{};      // this frame's samples from the sound queue
    std::array<int16_t, 2 * k_audio_frames_max> audio_out_{};  // stereo frames, left first
};

}  // namespace vantle

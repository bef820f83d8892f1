#include "core/frame_loop.h"

#include <algorithm>

#include "core/core_options.h"
#include "core/joypad_keys.h"

namespace vantle {

void FrameLoop::run(CoreState& state) {
    if (!state.machine) return;
    Machine& machine = *state.machine;
    // Must come before the refresh further down, which brings the same buffer up to date from the
    // machine and would replace what the front end loaded into it.
    if (state.save_apply_pending) {
        state.save_apply_pending = false;
        machine.apply_save_image(state.save_image);
    }
    if (state.input_poll_cb != nullptr) state.input_poll_cb();
    if (state.environ_cb != nullptr) {
        bool updated = false;
        if (state.environ_cb(k_env_get_variable_update, &updated) && updated) read_core_options(state);
    }
    machine.run_frame(read_joypad_keys(state.input_state_cb, state.swap_ab));

    // Only a frame in which an LCD block ended pays for a new picture; otherwise the last one is shown again.
    if (machine.take_picture(lcd_levels_)) render_levels(lcd_levels_, video_frame_);
    if (state.video_cb != nullptr) {
        state.video_cb(video_frame_.data(), k_screen_width, k_screen_height, k_video_pitch);
    }
    machine.refresh_save_image(state.save_image);
    if (state.audio_batch_cb != nullptr) {
        const std::size_t want = std::min(audio_frames_due(), k_audio_frames_max);
        const std::size_t got = machine.take_samples(audio_pop_.data(), want);
        // Mono on both channels; a queue that ran dry is padded with silence.
        for (std::size_t i = 0; i < got; ++i) {
            audio_out_[2 * i] = audio_pop_[i];
            audio_out_[2 * i + 1] = audio_pop_[i];
        }
        // With 533 frames wanted and 500 popped, this zeroes entries 1000 to 1065. The callback
        // still gets all 533, as its count is in stereo frames, not samples.
        std::fill(audio_out_.begin() + static_cast<std::ptrdiff_t>(2 * got),
                  audio_out_.begin() + static_cast<std::ptrdiff_t>(2 * want), int16_t{0});
        state.audio_batch_cb(audio_out_.data(), want);
    }
}

std::size_t FrameLoop::audio_frames_due() {
    // Counted in whole sixtieths of a sample, so every host's arithmetic gives the same sequence.
    audio_remainder_ += k_audio_rate % k_frames_per_second;
    std::size_t due = k_audio_rate / k_frames_per_second;
    if (audio_remainder_ >= k_frames_per_second) {
        audio_remainder_ -= k_frames_per_second;
        ++due;
    }
    return due;
}

}  // namespace vantle

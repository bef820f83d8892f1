/*
 * Plays the front end to a libretro core: it answers the core's questions about options and
 * buttons and collects its picture and sound. The core calls static functions, which reach the
 * object through active_, set by the constructor. The buttons must be set before the core runs a
 * frame, since input_state reads them during the run, while the picture and the WAV file are
 * filled by the same run. Options the core declares are stored with the caller's settings laid
 * over them, and read back from there.
 */
#include "host/front_end.h"

#include <cstring>
#include <utility>

namespace vantle {

namespace {

// Version 2 tells the core to declare its options with the v2 command, the one form
// handle_environment takes.
constexpr unsigned k_options_version = 2;
constexpr unsigned k_device_mask = 0xFF;
constexpr unsigned k_joypad_buttons = 16;

}  // namespace

FrontEnd* FrontEnd::active_ = nullptr;

FrontEnd::FrontEnd(std::map<std::string, std::string> settings, std::vector<ButtonPress> presses)
    : settings_(std::move(settings)), presses_(std::move(presses)), update_pending_(!settings_.empty()) {
    active_ = this;
}

// Cleared before the members are destroyed, so a late callback finds null and not a dead object.
FrontEnd::~FrontEnd() {
    active_ = nullptr;
}

// Apart from connect_av because libretro wants this callback set before the core's init; the
// others need only be there before the first run.
void FrontEnd::connect_environment(CoreLibrary& core) {
    core.set_environment(&FrontEnd::environment);
}

void FrontEnd::connect_av(CoreLibrary& core) {
    core.set_video_refresh(&FrontEnd::video_refresh);
    core.set_audio_sample(&FrontEnd::audio_sample);
    core.set_audio_sample_batch(&FrontEnd::audio_sample_batch);
    core.set_input_poll(&FrontEnd::input_poll);
    core.set_input_state(&FrontEnd::input_state);
}

void FrontEnd::record_audio(std::unique_ptr<WavFile> wav) {
    wav_ = std::move(wav);
}

void FrontEnd::begin_frame(uint64_t frame) {
    // Built anew from the script, which also drops what hold set. A press from 3 to 5 sets its bit
    // on frames 3, 4 and 5, and overlapping presses add up.
    pressed_ = 0;
    for (const ButtonPress& press : presses_) {
        if (frame >= press.first && frame <= press.last) pressed_ |= 1u << press.button->joypad_id;
    }
}

void FrontEnd::hold(uint32_t buttons) {
    pressed_ = buttons;
}

// Call it after the core has declared its options: before that, each key given counts as
// undeclared.
std::vector<std::string> FrontEnd::undeclared_settings() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : settings_) {
        if (!option_values_.contains(key)) keys.push_back(key);
    }
    return keys;
}

bool FrontEnd::environment(unsigned cmd, void* data) {
    return active_ != nullptr && active_->handle_environment(cmd, data);
}

bool FrontEnd::handle_environment(unsigned cmd, void* data) {
    if (data == nullptr) return false;
    switch (cmd) {
        case k_env_get_core_options_version: *static_cast<unsigned*>(data) = k_options_version; return true;
        case k_env_set_core_options_v2:
            declare_options(*static_cast<const retro_core_options_v2*>(data));
            return true;
        case k_env_get_variable: {
            auto* variable = static_cast<retro_variable*>(data);
            variable->value = nullptr;
            if (variable->key == nullptr) return false;
            const auto found = option_values_.find(variable->key);
            if (found == option_values_.end()) return false;
            // The pointer leads into option_values_, so it holds only until the options are
            // declared again.
            variable->value = found->second.c_str();
            return true;
        }
        // Yes is answered once at most, and only when settings were given; later questions get no.
        case k_env_get_variable_update:
            *static_cast<bool*>(data) = std::exchange(update_pending_, false);
            return true;
        // Other formats are refused because video_refresh copies two bytes a pixel.
        case k_env_set_pixel_format: return *static_cast<const int*>(data) == k_pixel_format_rgb565;
        case k_env_set_input_descriptors: return true;
        default: return false;
    }
}

// Each option starts at its default (the first value when the default is missing or not among the
// values, as RetroArch does), then takes the value given with --set.
void FrontEnd::declare_options(const retro_core_options_v2& options) {
    option_values_.clear();
    if (options.definitions == nullptr) return;
    for (const retro_core_option_v2_definition* def = options.definitions; def->key != nullptr; ++def) {
        const char* chosen = def->values[0].value;
        for (size_t i = 0; i < k_num_core_option_values_max && def->values[i].value != nullptr; ++i) {
            if (def->default_value != nullptr && std::strcmp(def->values[i].value, def->default_value) == 0) {
                chosen = def->values[i].value;
            }
        }
        option_values_[def->key] = chosen != nullptr ? chosen : "";
        const auto set = settings_.find(def->key);
        if (set != settings_.end()) option_values_[def->key] = set->second;
    }
}

void FrontEnd::video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
    // Null data means the last picture is shown again, so the stored one stays.
    if (active_ == nullptr || data == nullptr) return;
    FrontEnd& self = *active_;
    self.width_ = width;
    self.height_ = height;
    self.picture_.resize(static_cast<size_t>(width) * height);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The pitch counts bytes and may exceed the visible row, so rows are copied one by one and
    // stored without gaps: at width 160 and pitch 512, 320 bytes are taken from offsets 0, 512,
    // 1024 and so on.
    for (unsigned row = 0; row < height; ++row) {
        std::memcpy(self.picture_.data() + static_cast<size_t>(row) * width, bytes + row * pitch,
                    width * sizeof(uint16_t));
    }
}

void FrontEnd::audio_sample(int16_t left, int16_t right) {
    const int16_t frame[2] = {left, right};
    audio_sample_batch(frame, 1);
}

size_t FrontEnd::audio_sample_batch(const int16_t* data, size_t frames) {
    if (active_ != nullptr && active_->wav_ != nullptr && data != nullptr)
        active_->wav_->append(data, frames);
    // Without a WAV file the sound is dropped but still reported as taken, so the core has nothing
    // left to send again.
    return frames;
}

void FrontEnd::input_poll() {}

// The mask strips a device's subclass, leaving its base type. With pressed_ at binary 1001, ids 0
// and 3 give 1 and the others 0.
int16_t FrontEnd::input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (active_ == nullptr || port != 0 || (device & k_device_mask) != k_device_joypad || index != 0 ||
        id >= k_joypad_buttons) {
        return 0;
    }
    return static_cast<int16_t>((active_->pressed_ >> id) & 1);
}

}  // namespace vantle

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/picture.h"

namespace vantle {

// What a frame left on the screen and in the speaker, as a host keeps it.
class FrameOutput {
  public:
    FrameOutput() { render_levels(levels_, pixels_); }

    // After each host frame: the new picture, if the LCD got one, and every queued sample.
    void take(Machine& machine);

    const VideoFrame& pixels() const { return pixels_; }
    const LcdLevels& levels() const { return levels_; }
    uint64_t picture_hash() const;
    // The samples the last frame handed over, and their hash.
    const std::vector<int16_t>& samples() const { return samples_; }
    uint64_t audio_hash() const;
    void write_png(const std::string& path) const;

  private:
    LcdLevels levels_{};
    VideoFrame pixels_{};
    std::vector<int16_t> samples_;
};

// Hands the save file at `path` to `machine` before its first frame, by host/save_file.h's rules: none
// where there is no such file or `path` is empty; one the machine does not use, or does not use whole, is
// kept aside, and `tool` says so.
void load_save_file(Machine& machine, const char* tool, const std::string& path);

// Where an image's flash is shorter than its header declares (SYSTEMINFO.pffs_end), what a tool says
// of it: the machine loads it, and the rest of the flash reads as erased. Empty otherwise, also where
// the header does not parse, which the load reports.
std::string short_image_notice(const std::vector<uint8_t>& image);
// The PFI image at `path` as a machine, for `tool`, which prints short_image_notice. Throws
// std::runtime_error naming the file and why it cannot be loaded.
std::unique_ptr<Machine> load_image(const char* tool, const std::string& path);

// FNV-1a over bytes: stable across hosts, for baselines kept in files.
uint64_t fnv1a(const uint8_t* bytes, std::size_t size);

// Writes pictures of the screen next to each other, left to right, as one PNG.
void write_side_by_side_png(const std::string& path, const std::vector<const LcdLevels*>& pictures);

}  // namespace vantle

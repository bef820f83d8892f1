#pragma once

#include <array>
#include <cstdint>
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
    // The samples the last frame handed over.
    uint64_t audio_hash() const;
    void write_png(const std::string& path) const;

  private:
    LcdLevels levels_{};
    VideoFrame pixels_{};
    std::vector<int16_t> samples_;
};

// FNV-1a over bytes: stable across hosts, for baselines kept in files.
uint64_t fnv1a(const uint8_t* bytes, std::size_t size);

// Writes pictures of the screen next to each other, left to right, as one PNG.
void write_side_by_side_png(const std::string& path, const std::vector<const LcdLevels*>& pictures);

}  // namespace vantle

#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vantle {

// A 16-bit stereo PCM WAV file written as the samples arrive; the header's sizes are filled in by finish.
class WavFile {
  public:
    WavFile(const std::string& path, uint32_t sample_rate);  // throws std::runtime_error
    void append(const int16_t* interleaved, size_t frames);
    void finish();  // throws std::runtime_error when the file could not be written

  private:
    std::string path_;
    std::ofstream out_;
    uint64_t frames_ = 0;
    std::vector<char> buffer_;
};

}  // namespace vantle

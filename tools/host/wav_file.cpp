/*
 * Streams 16-bit stereo audio to a WAV file. The constructor writes a header with a data size of
 * zero, append adds samples and counts frames, and finish goes back to fill in the two sizes.
 * Numbers are split into bytes by hand, which gives little-endian output on any host.
 */
#include "host/wav_file.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace vantle {

namespace {

constexpr uint16_t k_channels = 2;
constexpr uint16_t k_bytes_per_sample = 2;
constexpr uint32_t k_header_size = 44;

void put16(std::ofstream& out, uint16_t v) {
    const std::array<char, 2> bytes{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(bytes.data(), bytes.size());
}

void put32(std::ofstream& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void put_header(std::ofstream& out, uint32_t sample_rate, uint32_t data_size) {
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 for the rest of the header, plus the
    // data.
    put32(out, k_header_size - 8 + data_size);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, k_channels);
    put32(out, sample_rate);
    // Bytes per second: 32000 Hz gives 32000 * 2 * 2 = 128000.
    put32(out, sample_rate * k_channels * k_bytes_per_sample);
    put16(out, k_channels * k_bytes_per_sample);
    put16(out, 8 * k_bytes_per_sample);
    out.write("data", 4);
    put32(out, data_size);
}

}  // namespace

WavFile::WavFile(const std::string& path, uint32_t sample_rate)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write " + path);
    put_header(out_, sample_rate, 0);
}

void WavFile::append(const int16_t* interleaved, size_t frames) {
    // Clearing keeps the capacity, so later calls can reuse the memory.
    buffer_.clear();
    for (size_t i = 0; i < frames * k_channels; ++i) {
        const auto v = static_cast<uint16_t>(interleaved[i]);
        buffer_.push_back(static_cast<char>(v & 0xFF));
        buffer_.push_back(static_cast<char>(v >> 8));
    }
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    frames_ += frames;
}

void WavFile::finish() {
    const uint64_t data_size = frames_ * k_channels * k_bytes_per_sample;
    // Both size fields have 32 bits, so the data and header together must fit in one.
    if (data_size > std::numeric_limits<uint32_t>::max() - k_header_size) {
        throw std::runtime_error(path_ + ": too much audio for one WAV file");
    }
    // The position is restored after patching offsets 4 and 40, so a later append would continue
    // behind the samples.
    const std::streampos end = out_.tellp();
    out_.seekp(4);
    put32(out_, k_header_size - 8 + static_cast<uint32_t>(data_size));
    out_.seekp(40);
    put32(out_, static_cast<uint32_t>(data_size));
    out_.seekp(end);
    out_.flush();
    if (!out_) throw std::runtime_error("cannot write " + path_);
}

}  // namespace vantle

/*
 * Carries data between a running machine and the host's files: images and save files go in, each
 * frame's picture and sound come out into FrameOutput. take copies what the machine has ready, and
 * the hashes and PNG writers then work on that copy without touching the machine. The picture is
 * kept twice, as LCD levels, which are hashed and written to PNG, and as the pixels rendered from
 * them.
 */
#include "workbench/handheld.h"

#include "diag/text_format.h"
#include "flash/pfi.h"
#include "host/host_files.h"
#include "host/png_file.h"
#include "host/save_file.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vantle {

void FrameOutput::take(Machine& machine) {
    if (machine.take_picture(levels_)) render_levels(levels_, pixels_);
    // At most a full sound queue waits.
    samples_.resize(Sound::k_ring_size);
    // take_samples answers how many it wrote, so this cuts the buffer down to the samples of this
    // call; with none queued it ends up empty.
    samples_.resize(machine.take_samples(samples_.data(), samples_.size()));
}

void load_save_file(Machine& machine, const char* tool, const std::string& path) {
    // The machine judges the bytes through the callback before they are applied, and nothing is
    // applied where no save comes back.
    const std::optional<std::vector<uint8_t>> save = read_save_file(
        tool, path, machine.save_image().size(),
        [&](const std::vector<uint8_t>& bytes) { return machine.save_refusal(bytes.data(), bytes.size()); });
    if (save) machine.apply_save(save->data(), save->size());
}

std::string short_image_notice(const std::vector<uint8_t>& image) {
    if (image.size() < k_pfi_header_size || image.size() > UINT32_MAX) return {};
    PFIHEADER header;
    try {
        header = pfi_blob(image.data(), static_cast<uint32_t>(image.size()));
    } catch (const std::exception&) {
        return {};
    }
    const uint32_t declared = pfi_flash_size(header);
    // A flash offset past the end of the file counts as 0 bytes present, where the unsigned
    // subtraction would wrap. A file of 0x1200 bytes with its flash at 0x200 holds 0x1000.
    const std::size_t present =
        image.size() > header.offset_to_flash ? image.size() - header.offset_to_flash : 0;
    if (present >= declared) return {};
    return format(
        "holds 0x{:X} bytes of flash where its header declares 0x{:X}; the rest reads as erased "
        "flash (0xFF)",
        present, declared);
}

std::unique_ptr<Machine> load_image(const char* tool, const std::string& path) {
    const std::vector<uint8_t> image = read_file(path);
    if (image.empty()) throw std::runtime_error("cannot load " + path + ": the file is empty");
    std::unique_ptr<Machine> machine = Machine::load(image.data(), image.size());
    if (!machine) throw std::runtime_error("cannot load " + path + ": the loader's reason is above");
    if (const std::string notice = short_image_notice(image); !notice.empty())
        std::fprintf(stderr, "%s: %s %s\n", tool, path.c_str(), notice.c_str());
    return machine;
}

uint64_t fnv1a(const uint8_t* bytes, std::size_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

uint64_t FrameOutput::picture_hash() const {
    return fnv1a(levels_.data(), levels_.size());
}

uint64_t FrameOutput::audio_hash() const {
    std::vector<uint8_t> bytes;
    for (const int16_t s : samples_) {
        // Low byte first, so that the hash does not depend on the host's byte order: -2 goes in as
        // FE FF.
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return fnv1a(bytes.data(), bytes.size());
}

void FrameOutput::write_png(const std::string& path) const {
    write_side_by_side_png(path, {&levels_});
}

void write_side_by_side_png(const std::string& path, const std::vector<const LcdLevels*>& pictures) {
    // A grey column between pictures keeps their edges apart.
    constexpr uint32_t k_gap = 4;
    const auto count = static_cast<uint32_t>(pictures.size());
    // Gaps lie only between pictures: three take three screen widths and 8 columns, one takes a
    // bare screen width.
    const uint32_t width = count * k_screen_width + (count - 1) * k_gap;
    std::vector<uint16_t> pixels(std::size_t{width} * k_screen_height, k_grey_palette[1]);
    for (uint32_t p = 0; p < count; ++p) {
        VideoFrame frame;
        render_levels(*pictures[p], frame);
        for (uint32_t y = 0; y < k_screen_height; ++y) {
            for (uint32_t x = 0; x < k_screen_width; ++x)
                pixels[std::size_t{y} * width + p * (k_screen_width + k_gap) + x] =
                    frame[y * k_screen_width + x];
        }
    }
    vantle::write_png(path, pixels, width, k_screen_height);
}

}  // namespace vantle

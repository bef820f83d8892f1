/*
 * Expands RGB565 pixels to 8-bit RGB and writes them through libpng's simplified API, putting
 * libpng's own message into the exception on failure.
 */
#include "png_file.h"

#include <png.h>

#include <stdexcept>

namespace vantle {

void write_png(const std::string& path, const std::vector<uint16_t>& pixels, uint32_t width,
               uint32_t height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const uint16_t p : pixels) {
        const uint32_t r = p >> 11;
        const uint32_t g = (p >> 5) & 0x3F;
        const uint32_t b = p & 0x1F;
        // Repeating the top bits maps full scale to 255 and zero to 0.
        rgb.push_back(static_cast<uint8_t>((r << 3) | (r >> 2)));
        rgb.push_back(static_cast<uint8_t>((g << 2) | (g >> 4)));
        rgb.push_back(static_cast<uint8_t>((b << 3) | (b >> 2)));
    }

    png_image image{};
    // libpng refuses an image whose version field does not match; the fields not set here stay
    // zero from the initialisation.
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The zero stride tells libpng that the rows are packed without gaps, as the loop above leaves
    // them.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot write " + path + ": " + reason);
    }
}

}  // namespace vantle

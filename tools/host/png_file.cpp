/*
 * Expands RGB565 pixels to 8-bit RGB and has stb_image_write store them, turning its zero result
 * into an exception.
 */
#include "host/png_file.h"

#include <stb_image_write.h>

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
        // Green has six bits, so its shifts differ: 32 becomes 128 | 2 = 130, while a five-bit 16
        // becomes 128 | 4 = 132.
        rgb.push_back(static_cast<uint8_t>((g << 2) | (g >> 4)));
        rgb.push_back(static_cast<uint8_t>((b << 3) | (b >> 2)));
    }

    const auto columns = static_cast<int>(width);
    if (stbi_write_png(path.c_str(), columns, static_cast<int>(height), 3, rgb.data(), 3 * columns) == 0)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace vantle

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantle {

// Writes RGB565 pixels, row after row without gaps, as an 8-bit RGB PNG. Throws std::runtime_error.
void write_png(const std::string& path, const std::vector<uint16_t>& pixels, uint32_t width, uint32_t height);

}  // namespace vantle

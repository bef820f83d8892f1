#pragma once

#include <array>
#include <cstdint>

#include "board/lcd_controller.h"

namespace vantle {

// RGB565 colours of the LCD's grey levels 0 (white) to 3 (black), as every host shows them.
inline constexpr std::array<uint16_t, 4> k_grey_palette{0xFFFF, 0xAD55, 0x52AA, 0x0000};

using VideoFrame = std::array<uint16_t, k_screen_pixels>;

// Maps each level's low two bits through the grey palette.
void render_levels(const LcdLevels& levels, VideoFrame& frame);

}  // namespace vantle

/*
 * Turns LCD grey levels into RGB565 pixels in order, masking each so that 5 draws as 1.
 */
#include "machine/picture.h"

#include <algorithm>

namespace vantle {

void render_levels(const LcdLevels& levels, VideoFrame& frame) {
    std::transform(levels.begin(), levels.end(), frame.begin(),
                   [](uint8_t level) { return k_grey_palette[level & 3]; });
}

}  // namespace vantle

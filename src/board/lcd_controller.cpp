#include "board/lcd_controller.h"

#include <bit>
#include <cstring>

#include "peripherals/port_ctrl.h"

namespace vantle {

namespace {

constexpr uint8_t k_cmd_column_low = 0x00;
constexpr uint8_t k_cmd_column_high = 0x10;
constexpr uint8_t k_cmd_page = 0xB0;

constexpr uint8_t reverse_bits(uint8_t b) {
    uint32_t v = b;
    v = (v & 0xF0) >> 4 | (v & 0x0F) << 4;
    v = (v & 0xCC) >> 2 | (v & 0x33) << 2;
    v = (v & 0xAA) >> 1 | (v & 0x55) << 1;
    return static_cast<uint8_t>(v);
}

// Spreads a plane byte over eight pixel bytes, bit 7 first in memory: each holds that bit as 0 or 1, so
// the high plane shifted left by one and or-ed with the low plane gives eight levels at once.
constexpr std::array<uint64_t, 256> make_spread_table() {
    std::array<uint64_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint64_t v = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
            v |= uint64_t{(b >> (7 - k)) & 1} << shift;
        }
        table[b] = v;
    }
    return table;
}

constexpr std::array<uint64_t, 256> k_spread = make_spread_table();

// The leftmost eight pixels come from page 9, and each page's right neighbour is the page below it,
// from page 0 (x = 72) wrapping to page 15 (x = 80) down to page 10; within a page bit 7 is leftmost.
constexpr std::size_t page_x(std::size_t page) {
    return k_screen_width - 8 - 8 * ((page + 6) % LcdController::k_pages);
}

}  // namespace

void LcdController::attach(const PortCtrl& ports) {
    ports_ = &ports;
}

void LcdController::reset() {
    state = {};
}

void LcdController::receive(uint8_t b) {
    const uint8_t v = reverse_bits(b);
    if (ports_ != nullptr && ports_->lcd_data()) {
        // The column advances alone and wraps within the page; the page never changes by itself.
        state.ram[state.page][state.column] = v;
        state.column = (state.column + 1) & 0xFF;
        return;
    }
    // A column address selects a controller column, whose first byte is its high plane.
    switch (v & 0xF0) {
        case k_cmd_column_low: state.column = (state.column & 0xE0) | (v & 0x0Fu) << 1; break;
        case k_cmd_column_high: state.column = (v & 0x07u) << 5 | (state.column & 0x1E); break;
        case k_cmd_page: state.page = v & 0x0Fu; break;
        default: break;
    }
}

void LcdController::decode(LcdLevels& levels) const {
    for (std::size_t page = 0; page < k_pages; ++page) {
        const std::array<uint8_t, k_page_bytes>& bytes = state.ram[page];
        uint8_t* out = levels.data() + page_x(page);
        for (std::size_t y = 0; y < k_screen_height; ++y, out += k_screen_width) {
            const uint64_t eight = k_spread[bytes[2 * y]] << 1 | k_spread[bytes[2 * y + 1]];
            std::memcpy(out, &eight, sizeof eight);
        }
    }
}

}  // namespace vantle

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantle {

class PortCtrl;

inline constexpr uint32_t k_screen_width = 128;
inline constexpr uint32_t k_screen_height = 88;
inline constexpr std::size_t k_screen_pixels = std::size_t{k_screen_width} * k_screen_height;

// One grey level 0-3 per pixel, row-major, 0 lightest.
using LcdLevels = std::array<uint8_t, k_screen_pixels>;

// The LCD controller behind serial interface 3. It receives bytes MSB-first, so each arrives bit-reversed;
// a port line says whether a byte is display data or a command. Its memory is 16 pages of 128 columns,
// each column two bit planes (high byte, then low byte) whose bit i together give one pixel's grey level.
class LcdController {
  public:
    static constexpr std::size_t k_pages = 16;
    static constexpr std::size_t k_page_bytes = 256;

    struct State {
        std::array<std::array<uint8_t, k_page_bytes>, k_pages> ram{};
        uint32_t page = 0;    // 0-15
        uint32_t column = 0;  // byte index within the page, 0-255
        bool operator==(const State&) const = default;
    };

    LcdController() = default;
    LcdController(const LcdController&) = delete;
    LcdController& operator=(const LcdController&) = delete;

    // The command/data line is bit 1 of 0x0402D9.
    void attach(const PortCtrl& ports);
    void reset();

    // One byte from serial interface 3.
    void receive(uint8_t b);

    // The whole picture: controller columns 0-87 are the rows, pages and bits the columns.
    void decode(LcdLevels& levels) const;

    State state;

  private:
    const PortCtrl* ports_ = nullptr;
};

}  // namespace vantle

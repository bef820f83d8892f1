#pragma once

#include <cstdint>

namespace vantle {

// Guest data is little-endian at any byte address; these read and write it in host byte arrays.
inline uint16_t load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t load32(const uint8_t* p) {
    return load16(p) | static_cast<uint32_t>(load16(p + 2)) << 16;
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    store16(p, static_cast<uint16_t>(v));
    store16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The same for a byte, a halfword or a word, by the width of `T`.
template <typename T>
inline T load_le(const uint8_t* p) {
    if constexpr (sizeof(T) == 1) return p[0];
    if constexpr (sizeof(T) == 2) return load16(p);
    if constexpr (sizeof(T) == 4) return load32(p);
}
template <typename T>
inline void store_le(uint8_t* p, T v) {
    if constexpr (sizeof(T) == 1) p[0] = v;
    if constexpr (sizeof(T) == 2) store16(p, v);
    if constexpr (sizeof(T) == 4) store32(p, v);
}

}  // namespace vantle

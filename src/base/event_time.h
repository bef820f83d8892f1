#pragma once

#include <cstdint>

namespace vantle {

// Device event times are cycle counts since load or reset; this value means no event is due.
inline constexpr uint64_t k_no_event = ~uint64_t{0};

}  // namespace vantle

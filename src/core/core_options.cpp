#include "core/core_options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantle {

namespace {

constexpr const char* k_swap_ab_key = "vantle_swap_ab";
constexpr const char* k_tick_burst_key = "vantle_tick_burst";

// Smaller bursts are ignored rather than clamped.
constexpr uint64_t k_min_tick_burst = 500;

constexpr std::array<retro_core_option_v2_definition, 3> k_option_definitions{{
    {k_swap_ab_key,
     "Swap A/B Buttons",
     nullptr,
     "Swap the mapping between RetroArch's A/B buttons and the P/ECE A/B buttons.  "
     "Off (default): A=P/ECE A, B=P/ECE B (RetroArch standard).  On: A=P/ECE B, B=P/ECE A.",
     nullptr,
     nullptr,
     {{"off", "Off (RetroArch standard)"}, {"on", "On (Swapped)"}, {nullptr, nullptr}},
     "off"},
    {k_tick_burst_key,
     "Timer Tick Granularity",
     nullptr,
     "How often emulated peripheral timers and interrupts are serviced, in CPU cycles.  "
     "Larger values reduce per-frame overhead (raise the frame rate) but deliver interrupts more coarsely — "
     "set too large, audio goes silent.  "
     "4000 (default) runs at roughly real P/ECE speed with clean audio; lower for finer timing, raise it "
     "for more headroom, then back off if audio breaks.",
     nullptr,
     nullptr,
     {{"2000", "2000 (accurate, slightly fast)"},
      {"3000", "3000"},
      {"4000", "4000 (default, ≈ real P/ECE)"},
      {"6000", "6000"},
      {"8000", "8000"},
      {"12000", "12000"},
      {"16000", "16000 (fast, coarse)"},
      {nullptr, nullptr}},
     "4000"},
    {},
}};

constexpr retro_core_options_v2 k_core_options{nullptr, k_option_definitions.data()};

// The C library's unsigned base-10 conversion, saturated to 32 bits. strtoull turns "-1" and
// out-of-range text into the largest unsigned long long; saturating rather than truncating keeps those
// from wrapping into tiny bursts, and the 32-bit ceiling keeps the machine's 64-bit cycle sums far
// from overflow. Not strtoul: its unsigned long is 32 bits on Windows and 32-bit ARM, where "-600"
// would wrap to a large burst below the ceiling.
uint64_t tick_burst_from_text(const char* text) {
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    return std::min<uint64_t>(value, UINT32_MAX);
}

}  // namespace

void declare_core_options(retro_environment_t environ_cb) {
    if (environ_cb == nullptr) return;
    unsigned version = 0;
    if (!environ_cb(k_env_get_core_options_version, &version) || version < 2) return;
    // One non-const pointer carries data both ways through the environment call; this data is only read.
    environ_cb(k_env_set_core_options_v2, const_cast<retro_core_options_v2*>(&k_core_options));
}

void read_core_options(CoreState& state) {
    if (state.environ_cb == nullptr) return;
    retro_variable swap{k_swap_ab_key, nullptr};
    if (state.environ_cb(k_env_get_variable, &swap) && swap.value != nullptr) {
        state.swap_ab = std::strcmp(swap.value, "on") == 0;
    }
    retro_variable burst{k_tick_burst_key, nullptr};
    if (state.environ_cb(k_env_get_variable, &burst) && burst.value != nullptr) {
        const uint64_t value = tick_burst_from_text(burst.value);
        if (value >= k_min_tick_burst) state.tick_burst = value;
        if (state.machine) state.machine->set_tick_burst(state.tick_burst);
    }
}

}  // namespace vantle

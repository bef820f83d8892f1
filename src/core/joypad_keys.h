#pragma once

#include <array>
#include <cstdint>

#include "core/libretro_api.h"
#include "machine/key_bytes.h"

namespace vantle {

// Polls joypad 0 through `input_state` and maps it onto the handheld's keys; with `swap_ab` the host A
// button drives the handheld's B key and host B its A key. Without a callback every key reads released.
KeyBytes read_joypad_keys(retro_input_state_t input_state, bool swap_ab);

// What the front end shows for each button the core reads, ended by an all-zero row.
inline constexpr std::array<retro_input_descriptor, 9> k_input_descriptors{{
    {0, k_device_joypad, 0, k_joypad_up, "D-Pad Up"},
    {0, k_device_joypad, 0, k_joypad_down, "D-Pad Down"},
    {0, k_device_joypad, 0, k_joypad_left, "D-Pad Left"},
    {0, k_device_joypad, 0, k_joypad_right, "D-Pad Right"},
    {0, k_device_joypad, 0, k_joypad_a, "A Button"},
    {0, k_device_joypad, 0, k_joypad_b, "B Button"},
    {0, k_device_joypad, 0, k_joypad_start, "Start"},
    {0, k_device_joypad, 0, k_joypad_select, "Select"},
    {0, 0, 0, 0, nullptr},
}};

}  // namespace vantle

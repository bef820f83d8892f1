#pragma once

#include <cstdint>

#include "core/core_state.h"
#include "core/libretro_api.h"

namespace vantle {

// The largest flash device fitted: the 2 MiB SST39VF.
inline constexpr uint32_t k_max_flash_size = 0x200000;

// Builds the machine for the PFI image in `info`, loads its flash and installs it in `state` in place of
// any earlier machine, then builds the save image. Prints one load message on standard error. A load
// that fails at any step returns false and leaves an earlier machine and its save image untouched.
bool load_machine(CoreState& state, const retro_game_info* info);

// Returns the CPU and every device to their power-on state; memory, flash and the save image stay.
// Does nothing without a machine.
void reset_machine(CoreState& state);

// Writes a host-supplied save image into the flash, once after a load; one that is too short or does
// not look like a PFI image is ignored.
void apply_save_image(CoreState& state);

// Copies the flash sectors the guest wrote since the last refresh into the save image.
void refresh_save_image(CoreState& state);

}  // namespace vantle

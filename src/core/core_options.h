#pragma once

#include "core/core_state.h"
#include "core/libretro_api.h"

namespace vantle {

// Declares "vantle_swap_ab" and "vantle_tick_burst" when the front end speaks the version-2 options
// form; otherwise declares nothing and the options keep their values.
void declare_core_options(retro_environment_t environ_cb);

// Reads both options back from the front end into `state`, and hands the granularity to the machine.
void read_core_options(CoreState& state);

}  // namespace vantle

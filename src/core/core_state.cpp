#include "core/core_state.h"

namespace vantle {

CoreState core_state;

void CoreState::tear_down() {
    bus.reset();
    cpu.reset();
    peripherals.reset();
    cycle_counter = 0;
    next_service = 0;
    frame_ready = false;
    save_image.clear();
    save_image.shrink_to_fit();
    save_header.clear();
    save_header.shrink_to_fit();
    save_header_len = 0;
    save_flash_len = 0;
    save_apply_pending = false;
}

}  // namespace vantle

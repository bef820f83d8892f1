/*
 * Holds the one state record the core shares, fills it on a load and empties it on teardown. A
 * load seeds the save image from the new machine and marks it pending, so the next frame run
 * applies whatever the front end put there meanwhile.
 */
#include "core/core_state.h"

#include "core/core_options.h"
#include "core/joypad_keys.h"

namespace vantle {

CoreState core_state;

void CoreState::tear_down() {
    machine.reset();
    save_image.clear();
    save_image.shrink_to_fit();
    save_apply_pending = false;
}

bool load_game(CoreState& state, const retro_game_info* info) {
    if (info == nullptr) return false;
    std::unique_ptr<Machine> machine = Machine::load(static_cast<const uint8_t*>(info->data), info->size);
    if (!machine) return false;
    state.machine = std::move(machine);
    state.save_image = state.machine->save_image();
    state.save_apply_pending = true;
    // Needed despite the option read below, which leaves a new machine's burst unset when there is
    // no environment callback or no value comes back.
    state.machine->set_tick_burst(state.tick_burst);

    if (state.environ_cb != nullptr) {
        // The front end only reads the table; the environment call takes a non-const pointer.
        state.environ_cb(k_env_set_input_descriptors,
                         const_cast<retro_input_descriptor*>(k_input_descriptors.data()));
    }
    read_core_options(state);
    return true;
}

}  // namespace vantle

// The whole machine, devices and all, run twice: once with the CPU's loop as the frame loop drives it,
// once a step at a time. DMA, sound blocks, timers, the bus control unit and the ports act between and
// inside instructions alike, and every frame must leave both machines the same.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "core/guest_machine.h"
#include "core/run_schedule.h"

namespace vantle::test {
namespace {

// The CPU as it ran before it had a loop of its own: one step at a time, the reference.
struct SteppedCpu {
    Cpu& cpu;

    void run(uint64_t& cycle_counter, uint64_t until) {
        while (cycle_counter < until && !cpu.halted())
            cycle_counter += cpu.step();
    }
    bool halted() const { return cpu.halted(); }
    bool sleeping() const { return cpu.sleeping(); }
    bool stopped() const { return cpu.stopped(); }
    int32_t interrupt_level() const { return cpu.interrupt_level(); }
};

// One frame of the frame loop's machine work: the keys, the schedule, and the clock for the next frame.
template <typename C>
void run_frame(CoreState& state, C& cpu, uint8_t keys) {
    VantlePeripherals& p = *state.peripherals;
    p.ports.set_keys_a(static_cast<uint8_t>(keys | 0x0F));
    p.ports.update_key_interrupts();
    p.ports.set_keys_b(keys);
    p.ports.update_key_interrupts();
    const uint64_t frame_end = state.cycle_counter + state.sys_clock_hz / 60;
    const auto wake = [&p] { return p.clock_timer.next_tick(); };
    run_schedule(cpu, p, wake, state.cycle_counter, state.next_service, frame_end, state.tick_burst);
    state.sys_clock_hz = p.clock.cpu_clock_hz();
}

std::vector<int16_t> drain_sound(CoreState& state) {
    std::vector<int16_t> samples(4096);
    samples.resize(state.peripherals->sound.take(samples.data(), samples.size()));
    return samples;
}

TEST(RunExactness, WholeMachineMatchesSteppingFrameByFrame) {
    struct Guest {
        const char* name;
        std::string source;
    };
    const Guest guests[] = {
        {"the demo", source_file("examples/demo.s") + source_file("examples/sst39vf.s")},
        {"the boot log", source_file("tests/fixtures/boot_log.s") + source_file("examples/sst39vf.s")},
        {"four timers", source_file("bench/guests/four_timers.s") + source_file("bench/guests/cpu_bound.s")},
        {"prefixed", source_file("bench/guests/copy_to_internal_ram.s") +
                         source_file("bench/guests/prefixed_internal_ram.s")},
    };
    for (const Guest& guest : guests) {
        SCOPED_TRACE(guest.name);
        const std::vector<uint8_t> image = build_pfi(assemble(guest.source, 0xC00100), {});
        const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
        CoreState looped;
        CoreState stepped;
        ASSERT_TRUE(load_machine(looped, &info));
        ASSERT_TRUE(load_machine(stepped, &info));
        SteppedCpu reference{*stepped.cpu};
        for (int frame = 0; frame < 240; ++frame) {
            // Every button in turn, pressed for a few frames each (the keys are active low).
            const auto keys = static_cast<uint8_t>(frame % 24 < 4 ? ~(1u << (frame / 24 % 8)) : 0xFF);
            run_frame(looped, *looped.cpu, keys);
            run_frame(stepped, reference, keys);

            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(looped.cpu->state == stepped.cpu->state);
            ASSERT_EQ(looped.cycle_counter, stepped.cycle_counter);
            ASSERT_EQ(looped.next_service, stepped.next_service);
            ASSERT_EQ(looped.bus->cycles, stepped.bus->cycles);
            ASSERT_EQ(looped.sys_clock_hz, stepped.sys_clock_hz);
            ASSERT_TRUE(looped.bus->iram() == stepped.bus->iram());
            ASSERT_TRUE(looped.bus->ext_ram() == stepped.bus->ext_ram());
            ASSERT_TRUE(std::equal(looped.bus->flash().data(),
                                   looped.bus->flash().data() + looped.bus->flash().size(),
                                   stepped.bus->flash().data()));
            LcdLevels a{};
            LcdLevels b{};
            looped.peripherals->lcd.decode(a);
            stepped.peripherals->lcd.decode(b);
            ASSERT_TRUE(a == b);
            ASSERT_EQ(drain_sound(looped), drain_sound(stepped));
        }
        EXPECT_FALSE(looped.cpu->stopped());
    }
}

}  // namespace
}  // namespace vantle::test

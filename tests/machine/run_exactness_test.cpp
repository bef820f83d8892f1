// The whole machine, devices and all, run twice: once with the CPU's loop as a frame runs it, once a
// step at a time, as it runs with an observer set. DMA, sound blocks, timers, the bus control unit and the
// ports act between and inside instructions alike, and every frame must leave both machines the same, with
// the same reports counted at the same sites.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "support/guest_image.h"
#include "support/machine_access.h"

namespace vantle::test {
namespace {

std::vector<int16_t> drain_sound(Machine& m) {
    std::vector<int16_t> samples(4096);
    samples.resize(m.take_samples(samples.data(), samples.size()));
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
        {"polling", source_file("bench/guests/four_timers.s") + source_file("tests/fixtures/poll_devices.s")},
        {"erasing", source_file("bench/guests/fast_clock.s") + source_file("bench/guests/erase_block.s")},
        {"holding and committing the clock",
         source_file("bench/guests/fast_clock.s") + source_file("bench/guests/hold_commit.s")},
        {"setting and clearing interrupt flags",
         source_file("bench/guests/fast_clock.s") + source_file("bench/guests/interrupt_flags.s")},
        {"EXT prefixes the words do not take", source_file("tests/fixtures/ext_slips.s")},
    };
    for (const Guest& guest : guests) {
        SCOPED_TRACE(guest.name);
        const std::vector<uint8_t> image = build_pfi(assemble(guest.source, 0xC00100), {});
        std::unique_ptr<Machine> looped = load_machine(image);
        std::unique_ptr<Machine> stepped = load_machine(image);
        ASSERT_TRUE(looped && stepped);
        InstructionObserver every_step([](const MachineEvent&) { return true; });
        MachineDebug(*stepped).set_observer(&every_step, false);
        // Both read one host clock, which moves on a second every few frames.
        int64_t host = 0;
        for (Machine* m : {looped.get(), stepped.get()}) {
            inside(*m).clock_timer.second = [&host] { return host; };
            inside(*m).clock_timer.calendar = [&host] {
                return CalendarTime{
                    2026, 12, 17, 10, static_cast<int32_t>(host / 60 % 60), static_cast<int32_t>(host % 60)};
            };
        }
        for (int frame = 0; frame < 240; ++frame) {
            if (frame % 5 == 4) ++host;
            // Every button in turn, pressed for a few frames each (the keys are active low).
            const auto keys = static_cast<uint8_t>(frame % 24 < 4 ? ~(1u << (frame / 24 % 8)) : 0xFF);
            const KeyBytes held{static_cast<uint8_t>(keys | 0x0F), keys};
            looped->run_frame(held);
            stepped->run_frame(held);

            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(inside(*looped).cpu.state == inside(*stepped).cpu.state);
            ASSERT_EQ(looped->cycle_counter(), stepped->cycle_counter());
            ASSERT_EQ(looped->next_service(), stepped->next_service());
            ASSERT_EQ(inside(*looped).bus.cycles, inside(*stepped).bus.cycles);
            ASSERT_EQ(looped->sys_clock_hz(), stepped->sys_clock_hz());
            ASSERT_TRUE(inside(*looped).intc.state == inside(*stepped).intc.state);
            ASSERT_TRUE(inside(*looped).clock_timer.state == inside(*stepped).clock_timer.state);
            ASSERT_TRUE(inside(*looped).bus.iram() == inside(*stepped).bus.iram());
            ASSERT_TRUE(inside(*looped).bus.ext_ram() == inside(*stepped).bus.ext_ram());
            ASSERT_TRUE(std::equal(inside(*looped).bus.flash().data(),
                                   inside(*looped).bus.flash().data() + inside(*looped).bus.flash().size(),
                                   inside(*stepped).bus.flash().data()));
            LcdLevels a{};
            LcdLevels b{};
            inside(*looped).lcd.decode(a);
            inside(*stepped).lcd.decode(b);
            ASSERT_TRUE(a == b);
            ASSERT_EQ(drain_sound(*looped), drain_sound(*stepped));
            const std::vector<ReportLog::Site>& looped_sites = MachineDebug(*looped).report_sites();
            const std::vector<ReportLog::Site>& stepped_sites = MachineDebug(*stepped).report_sites();
            ASSERT_EQ(looped_sites.size(), stepped_sites.size());
            for (std::size_t site = 0; site < looped_sites.size(); ++site) {
                const ReportLog::Site& a = looped_sites[site];
                const ReportLog::Site& b = stepped_sites[site];
                ASSERT_TRUE(a.id == b.id && a.address == b.address && a.count == b.count) << a.id;
            }
        }
        EXPECT_FALSE(inside(*looped).cpu.stopped());
    }
}

}  // namespace
}  // namespace vantle::test

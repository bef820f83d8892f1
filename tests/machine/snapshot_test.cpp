// Snapshots taken at many points of a run, between frames and inside them, and restored after the run
// went on: from each, every later frame must come out as it did the first time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "support/guest_image.h"
#include "support/machine_access.h"

namespace vantle::test {
namespace {

// What a frame hands a host, and where it leaves the CPU.
struct Frame {
    bool pictured = false;
    LcdLevels picture{};
    std::vector<int16_t> samples;
    CpuState cpu;
    uint64_t cycles = 0;
    std::vector<uint64_t> reports;  // the count at each report site

    bool operator==(const Frame&) const = default;
};

class GuestRun {
  public:
    explicit GuestRun(const std::vector<uint8_t>& image) : machine(load_machine(image)) {
        // One host clock, which moves on a second every five frames, whoever runs the frame.
        inside(*machine).clock_timer.second = [this] { return frame / 5; };
        inside(*machine).clock_timer.calendar = [this] {
            const int64_t host = frame / 5;
            return CalendarTime{
                2026, 12, 17, 10, static_cast<int32_t>(host / 60 % 60), static_cast<int32_t>(host % 60)};
        };
    }

    // Keys that follow the frame number, for the next frame to begin.
    void hold_keys() {
        const auto keys = static_cast<uint8_t>(frame % 24 < 4 ? ~(1u << (frame / 24 % 8)) : 0xFF);
        machine->set_keys({static_cast<uint8_t>(keys | 0x0F), keys});
    }

    // Ends the frame under way, or runs a new one.
    Frame finish_frame() {
        hold_keys();
        while (!machine->run_until(k_no_event)) {
        }
        ++frame;
        Frame out;
        out.pictured = machine->take_picture(out.picture);
        out.samples.resize(4096);
        out.samples.resize(machine->take_samples(out.samples.data(), out.samples.size()));
        out.cpu = inside(*machine).cpu.state;
        out.cycles = machine->cycle_counter();
        for (const ReportLog::Site& site : inside(*machine).reports.sites())
            out.reports.push_back(site.count);
        return out;
    }

    std::unique_ptr<Machine> machine;
    int64_t frame = 0;
};

TEST(Snapshot, RestoredAtManyPointsTheMachineRunsOnAsItDid) {
    struct Guest {
        const char* name;
        std::string source;
    };
    const Guest guests[] = {
        {"the demo", source_file("examples/demo.s") + source_file("examples/sst39vf.s")},
        {"four timers",
         source_file("bench/guests/four_timers.s") + source_file("tests/fixtures/poll_devices.s")},
        {"erasing", source_file("bench/guests/fast_clock.s") + source_file("bench/guests/erase_block.s")},
        {"holding and committing the clock",
         source_file("bench/guests/fast_clock.s") + source_file("bench/guests/hold_commit.s")},
        {"a warning on every pass", source_file("bench/guests/slot_slip_loop.s")},
    };
    constexpr int k_frames = 60;
    for (const Guest& guest : guests) {
        SCOPED_TRACE(guest.name);
        GuestRun run(build_pfi(assemble(guest.source, 0xC00100), {}));
        ASSERT_TRUE(run.machine);
        struct Point {
            int64_t frame;  // frames ended before it
            Machine::Snapshot snapshot;
        };
        std::vector<Point> points;
        std::vector<Frame> frames;
        for (int f = 0; f < k_frames; ++f) {
            // Every tenth frame from a snapshot between frames, the others from one taken inside a frame,
            // the CPU paused before an instruction.
            if (f % 10 == 0) points.push_back({run.frame, run.machine->snapshot()});
            if (f % 10 == 5) {
                run.hold_keys();
                run.machine->run_until(run.machine->cycle_counter() + 1000 * static_cast<uint64_t>(f));
                points.push_back({run.frame, run.machine->snapshot()});
            }
            frames.push_back(run.finish_frame());
        }
        // Latest first, so each restore goes back over frames the machine has run since.
        for (auto point = points.rbegin(); point != points.rend(); ++point) {
            SCOPED_TRACE("restored after frame " + std::to_string(point->frame));
            ASSERT_TRUE(run.machine->restore(point->snapshot));
            run.frame = point->frame;
            for (int64_t f = point->frame; f < k_frames; ++f)
                ASSERT_TRUE(run.finish_frame() == frames[static_cast<std::size_t>(f)]) << "frame " << f;
        }
        EXPECT_FALSE(inside(*run.machine).cpu.stopped());
    }
}

// A snapshot fits only a machine built with the same memories and flash, and one that does not fit
// changes nothing.
TEST(Snapshot, AMachineOfOtherSizesRefusesIt) {
    const AsmProgram program = guest_program(k_idle_loop);
    std::unique_ptr<Machine> small = load_machine(build_pfi(program, {}));
    PfiLayout large_layout;
    large_layout.flash_size = 0x200000;
    std::unique_ptr<Machine> large = load_machine(build_pfi(program, large_layout));
    ASSERT_TRUE(small && large);
    small->run_frame({});
    const Machine::Snapshot before = large->snapshot();
    EXPECT_FALSE(large->restore(small->snapshot()));
    EXPECT_TRUE(large->snapshot().cpu == before.cpu);
    EXPECT_EQ(large->cycle_counter(), 0u);
    EXPECT_FALSE(large->restore(Machine::Snapshot{}));
}

}  // namespace
}  // namespace vantle::test

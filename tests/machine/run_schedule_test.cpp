#include "machine/run_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

namespace vantle {
namespace {

// What the schedule did to the peripherals, in order: an advance to a cycle or a dispatch at a level.
struct Call {
    enum Kind { Advance, Dispatch } kind;
    uint64_t value;

    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << (call.kind == Call::Advance ? "advance " : "dispatch ") << call.value;
}

// A CPU whose every instruction costs `cost` cycles and which halts, sleeps or stops after a given
// number of steps.
struct FakeCpu {
    uint32_t step() {
        ++steps;
        if (steps == halt_after_steps) is_halted = true;
        if (steps == sleep_after_steps) is_halted = is_sleeping = true;
        if (steps == stop_after_steps) is_halted = is_stopped = true;
        return cost;
    }
    void run(uint64_t& cycle_counter, uint64_t until) {
        while (cycle_counter < until && !is_halted)
            cycle_counter += step();
    }
    bool halted() const { return is_halted; }
    bool sleeping() const { return is_sleeping; }
    bool stopped() const { return is_stopped; }
    int32_t interrupt_level() const { return level; }

    uint32_t cost = 10;
    uint64_t steps = 0;
    uint64_t halt_after_steps = 0;
    uint64_t sleep_after_steps = 0;
    uint64_t stop_after_steps = 0;
    bool is_halted = false;
    bool is_sleeping = false;
    bool is_stopped = false;
    int32_t level = 3;
};

struct FakeIntc {
    void dispatch(int32_t level) {
        calls->push_back({Call::Dispatch, static_cast<uint64_t>(level)});
        if (on_dispatch) on_dispatch();
    }
    std::vector<Call>* calls;
    std::function<void()> on_dispatch;
};

// Peripherals whose next event is `event_after` cycles after the last advance (all ones: none).
struct FakePeripherals {
    void advance(uint64_t t) {
        calls.push_back({Call::Advance, t});
        last_advance = t;
        ++advances;
    }
    uint64_t next_event() const {
        return event_after == k_no_event ? k_no_event : last_advance + event_after;
    }

    std::vector<Call> calls;
    FakeIntc intc{&calls, {}};
    uint64_t event_after = k_no_event;
    uint64_t last_advance = 0;
    int advances = 0;
};

struct Harness {
    void run_frame(uint64_t frame_cycles = 400000) {
        time.frame_end = time.cycle_counter + frame_cycles;
        run_schedule(cpu, peripherals, wake_event, time);
    }
    std::vector<uint64_t> advance_times() const {
        std::vector<uint64_t> times;
        for (const Call& call : peripherals.calls) {
            if (call.kind == Call::Advance) times.push_back(call.value);
        }
        return times;
    }

    FakeCpu cpu;
    FakePeripherals peripherals;
    std::function<uint64_t()> wake_event = [] { return k_no_event; };
    Schedule time;
};

std::vector<uint64_t> multiples(uint64_t step, uint64_t first, uint64_t last) {
    std::vector<uint64_t> values;
    for (uint64_t v = first; v <= last; v += step)
        values.push_back(v);
    return values;
}

TEST(RunSchedule, ServicesEveryLongBurstWhileNothingIsPending) {
    Harness s;
    s.run_frame();
    EXPECT_EQ(s.advance_times(), multiples(16000, 0, 400000));
    EXPECT_EQ(s.cpu.steps, 40000u);
    EXPECT_EQ(s.time.cycle_counter, 400000u);
    EXPECT_EQ(s.time.next_service, 416000u);
    // Each advance is followed by a dispatch at the CPU's level.
    ASSERT_EQ(s.peripherals.calls.size(), 52u);
    for (std::size_t i = 0; i < s.peripherals.calls.size(); i += 2) {
        EXPECT_EQ(s.peripherals.calls[i + 1], (Call{Call::Dispatch, 3}));
    }
    // The spacing carries over into the next frame.
    s.run_frame();
    EXPECT_EQ(s.advance_times().at(26), 416000u);
}

TEST(RunSchedule, PendingEventsAreServicedBetweenOneAndFourBursts) {
    struct Row {
        uint64_t event_after;
        uint64_t expected_gap;
    };
    const Row rows[] = {
        {10, 4000}, {3990, 4000}, {4000, 4000}, {6000, 6000}, {15990, 15990}, {16000, 16000}, {40000, 16000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event_after);
        Harness s;
        s.cpu.cost = 1;
        s.peripherals.event_after = row.event_after;
        s.run_frame(100000);
        const std::vector<uint64_t> times = s.advance_times();
        ASSERT_GE(times.size(), 3u);
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_EQ(times[i] - times[i - 1], row.expected_gap) << i;
    }
}

TEST(RunSchedule, ServiceWaitsForTheInstructionThatCrossesIt) {
    Harness s;
    s.cpu.cost = 7;
    s.run_frame();
    // 16000 is not a multiple of 7: each service comes at the first instruction boundary past it.
    const std::vector<uint64_t> times = s.advance_times();
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(times[1], 16002u);
    EXPECT_EQ(times[2], 32004u);
    // The frame ends with the instruction that crosses its end.
    EXPECT_EQ(s.time.cycle_counter, 400001u);
}

TEST(RunSchedule, HaltedCpuSkipsIdleTime) {
    struct Row {
        const char* name;
        uint64_t event_after;  // after each advance
        std::vector<uint64_t> expected;
    };
    // The CPU halts at cycle 1000 (100 steps of 10), before its next service.
    const Row rows[] = {
        {"nothing pending: straight to the frame's end", k_no_event, {0, 400000}},
        {"an event far ahead: to the event", 100000, {0, 100000, 200000, 300000, 400000}},
        {"an event due soon: at least one burst", 1500, {0, 5000, 9000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness s;
        s.cpu.halt_after_steps = 100;
        s.peripherals.event_after = row.event_after;
        s.run_frame();
        std::vector<uint64_t> times = s.advance_times();
        if (times.size() > row.expected.size()) times.resize(row.expected.size());
        EXPECT_EQ(times, row.expected);
        EXPECT_EQ(s.cpu.steps, 100u);
        EXPECT_EQ(s.time.cycle_counter, 400000u);
    }
}

TEST(RunSchedule, InterruptWakesHaltedCpuAtAService) {
    Harness s;
    s.cpu.halt_after_steps = 100;
    s.peripherals.event_after = 50000;
    s.peripherals.intc.on_dispatch = [&s] {
        if (s.peripherals.last_advance == 50000) s.cpu.is_halted = false;
    };
    s.run_frame();
    const std::vector<uint64_t> times = s.advance_times();
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(times[1], 50000u);
    // Running again: the next service is one event (50000 cycles, capped at 16000) later.
    EXPECT_EQ(times[2], 66000u);
    EXPECT_EQ(s.cpu.steps, 100u + (400000u - 50000u) / 10);
}

TEST(RunSchedule, SleepingCpuSkipsToTheClockTimerEvent) {
    Harness s;
    s.cpu.sleep_after_steps = 100;
    s.peripherals.event_after = 5000;  // earlier than the clock timer, and ignored
    s.wake_event = [] { return uint64_t{250000}; };
    s.run_frame();
    std::vector<uint64_t> times = s.advance_times();
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(times[1], 250000u);

    // With no clock timer event the sleep lasts to the frame's end.
    Harness none;
    none.cpu.sleep_after_steps = 100;
    none.peripherals.event_after = 5000;
    none.run_frame();
    EXPECT_EQ(none.advance_times(), (std::vector<uint64_t>{0, 400000}));
}

TEST(RunSchedule, StoppedCpuKeepsTimeStill) {
    Harness s;
    s.cpu.stop_after_steps = 2000;
    s.run_frame();
    EXPECT_EQ(s.time.cycle_counter, 20000u);
    EXPECT_EQ(s.advance_times(), (std::vector<uint64_t>{0, 16000}));
    for (int frame = 0; frame < 3; ++frame)
        s.run_frame();
    EXPECT_EQ(s.time.cycle_counter, 20000u);
    EXPECT_EQ(s.cpu.steps, 2000u);
    EXPECT_EQ(s.peripherals.advances, 2);
}

TEST(RunSchedule, HaltPastTheFrameEndNeverTurnsTimeBack) {
    // The halting instruction ends 6 cycles past the frame's end, at a service point.
    Harness s;
    s.cpu.cost = 400006;
    s.cpu.halt_after_steps = 1;
    s.time.next_service = 400006;
    s.run_frame();
    EXPECT_EQ(s.time.cycle_counter, 400006u);
    EXPECT_EQ(s.advance_times(), (std::vector<uint64_t>{400006}));
    s.run_frame();
    EXPECT_EQ(s.time.cycle_counter, 800006u);
    const std::vector<uint64_t> times = s.advance_times();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i - 1], times[i]);
}

// Pausing at every cycle and running on gives the same services, steps and times as one straight run,
// halted stretches included.
TEST(RunSchedule, PausedRunsGoOnAsIfNeverPaused) {
    const auto run = [](bool pause_everywhere) {
        Harness s;
        s.cpu.cost = 7;
        s.cpu.halt_after_steps = 3000;
        s.peripherals.event_after = 5000;
        s.time.frame_end = 400000;
        while (s.time.cycle_counter < s.time.frame_end) {
            s.time.limit = pause_everywhere ? s.time.cycle_counter + 1 : k_no_event;
            run_schedule(s.cpu, s.peripherals, s.wake_event, s.time);
        }
        return std::tuple(s.advance_times(), s.cpu.steps, s.time.cycle_counter, s.time.next_service);
    };
    EXPECT_EQ(run(true), run(false));
}

}  // namespace
}  // namespace vantle

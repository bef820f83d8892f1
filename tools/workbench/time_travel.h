#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_debug.h"
#include "workbench/handheld.h"
#include "workbench/probe.h"

namespace vantle {

// Steps a debugged machine back in time. The machine is deterministic given its keys, so the past is a
// snapshot taken every few frames and the keys each frame got since: to go back, it restores the nearest
// earlier snapshot and replays to the instruction asked for, with the probe watching as it watched the
// first time but writing no trace and printing nothing. Going back forgets the future it left; what the
// debugger writes into the machine itself (a register, memory, a reset) cannot be replayed, so history
// begins again there.
class TimeTravel final : public MachineObserver {
  public:
    // Where going back stops: the instruction N before now, the one before over calls and interrupts,
    // the one that made the call or took the interrupt under way, or the last breakpoint or watchpoint
    // hit.
    enum class Back { step, next, finish, hit };
    struct Landing {
        uint64_t frames;   // the frames run before it
        std::string stop;  // the breakpoint or watchpoint that stops there, or empty
    };
    // A store to the memory asked for, and the instruction that made it.
    struct Write {
        uint32_t address;
        uint32_t value;
        uint32_t width;
        bool by_entry;  // pushed by an exception or interrupt entry rather than by the instruction at `pc`
        uint32_t pc;
        uint64_t cycle;   // when that instruction began
        uint64_t frames;  // the frames run before it
    };

    // Starts history at the machine as it is, `frames` frames in. The machine's clock reads the host's
    // through it from then on. A replay hands each frame's picture and sound to `output`, as the run did
    // the first time: the sound queued would differ otherwise.
    TimeTravel(Machine& machine, Probe& probe, FrameOutput& output, uint64_t frames);
    ~TimeTravel();
    TimeTravel(const TimeTravel&) = delete;
    TimeTravel& operator=(const TimeTravel&) = delete;

    // Holds `keys` from the next frame on and remembers which frame got them.
    void hold(KeyBytes keys, uint64_t frames);
    // After each run of the machine: keeps a snapshot every few frames.
    void ran(bool frame_ended, uint64_t frames);
    // The debugger changed the machine, `frames` frames in: history begins again here.
    void rewritten(uint64_t frames);

    // Goes back `n` times to the place `back` names. Throws, with the machine as it was, when history
    // does not reach that far.
    Landing go_back(Back back, uint64_t n, uint64_t frames);
    // The last write by the CPU to any of `length` bytes at `address` before now; none in history.
    std::optional<Write> last_write(uint32_t address, uint32_t length, uint64_t frames);
    // The cycle history begins at.
    uint64_t reach() const { return checkpoints_.front().machine.schedule.cycle_counter; }

    bool hear(const MachineEvent& event) override;

  private:
    struct Checkpoint {
        Machine::Snapshot machine;
        Probe::Saved probe;
        uint64_t frames;
        bool frame_ended;
    };
    Checkpoint capture(uint64_t frames) const;
    // The machine, the probe and the frame count as at `checkpoint`, with this replayer listening.
    void restore(const Checkpoint& checkpoint);
    // Runs from the restored checkpoint until the instruction at `until` or the frame ending there.
    void replay_to(uint64_t until);
    // The probe listens again, and the machine runs as the debugger runs it.
    void hand_back();
    // Replays the segment of history from checkpoint `k` to `end`, counting the instructions that match;
    // with `wanted`, also the cycle of the wanted-th one.
    uint64_t count_segment(std::size_t k, uint64_t end, uint64_t wanted);
    bool matches(uint32_t pc, std::size_t depth, bool hit) const;
    // The segments of history before `now`, newest first: each checkpoint's index and where it ends.
    std::vector<std::pair<std::size_t, uint64_t>> segments(uint64_t now) const;
    KeyBytes keys_for(uint64_t frame) const;
    // The host clock as the guest saw it: in the past, what it read the first time; now, the host's.
    int64_t host_second();
    // Read only after host_second, so there is always a second to go by.
    CalendarTime host_calendar() const;

    Machine& machine_;
    MachineDebug debug_;
    Probe& probe_;
    FrameOutput& output_;
    std::vector<Checkpoint> checkpoints_;
    uint64_t interval_;
    // The keys held from each frame on, by the frame's number; before the first, the origin's keys.
    std::map<uint64_t, KeyBytes> keys_;
    bool frame_ended_ = true;
    // Each second the host clock showed, from the cycle it was first read at.
    struct Second {
        uint64_t cycle;
        int64_t second;
        CalendarTime calendar;
    };
    std::vector<Second> seconds_;
    // The second shown at `cycle`: the first one before any was read.
    std::vector<Second>::const_iterator second_at(uint64_t cycle) const;

    // The replay under way.
    uint64_t frames_ = 0;
    uint64_t until_ = 0;
    bool paused_ = false;
    bool landing_ = false;
    std::string stop_;
    Back back_ = Back::step;
    std::size_t depth_ = 0;           // the call stack's depth where going back began
    std::optional<uint32_t> caller_;  // the call site of the call under way there
    uint64_t counted_ = 0;
    uint64_t wanted_ = 0;
    uint64_t found_ = 0;
    bool in_entry_ = false;
    uint32_t pc_ = 0;
    uint64_t began_ = 0;
    std::optional<std::pair<uint32_t, uint32_t>> watched_;  // last_write's address and length
    std::optional<Write> write_;
};

}  // namespace vantle

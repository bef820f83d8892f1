#include "workbench/time_travel.h"

#include <algorithm>
#include <stdexcept>

#include "diag/text_format.h"

namespace vantle {

namespace {

// A snapshot of the demo's machine holds 808 KB: 64 of them, one every 10 frames, reach back 640 frames
// in 52 MB. Once they are all taken every other one goes, so history reaches twice as far back with the
// snapshots twice as far apart, and a step back replays twice as long.
constexpr uint64_t k_interval = 10;
constexpr std::size_t k_max_checkpoints = 64;

}  // namespace

TimeTravel::TimeTravel(Machine& machine, Probe& probe, FrameOutput& output, uint64_t frames)
    : machine_(machine), debug_(machine), probe_(probe), output_(output), interval_(k_interval) {
    checkpoints_.push_back(capture(frames));
    debug_.set_host_clock([this] { return host_second(); }, [this] { return host_calendar(); });
}

TimeTravel::~TimeTravel() {
    debug_.set_host_clock(vantle::host_second, host_local_time);
}

std::vector<TimeTravel::Second>::const_iterator TimeTravel::second_at(uint64_t cycle) const {
    const auto later = std::upper_bound(seconds_.begin(), seconds_.end(), cycle,
                                        [](uint64_t c, const Second& s) { return c < s.cycle; });
    return later == seconds_.begin() ? later : std::prev(later);
}

int64_t TimeTravel::host_second() {
    const uint64_t now = machine_.cycle_counter();
    if (!seconds_.empty() && seconds_.back().cycle > now) return second_at(now)->second;
    const int64_t second = vantle::host_second();
    if (seconds_.empty() || seconds_.back().second != second)
        seconds_.push_back({now, second, host_local_time()});
    return second;
}

CalendarTime TimeTravel::host_calendar() const {
    return second_at(machine_.cycle_counter())->calendar;
}

void TimeTravel::hold(KeyBytes keys, uint64_t frames) {
    // Keys held now reach the frame under way only when it has yet to begin.
    const uint64_t frame = frame_ended_ ? frames : frames + 1;
    if (!(keys_for(frame) == keys)) keys_[frame] = keys;
    machine_.set_keys(keys);
}

void TimeTravel::ran(bool frame_ended, uint64_t frames) {
    frame_ended_ = frame_ended;
    if (!frame_ended || frames % interval_ != 0 || frames == checkpoints_.back().frames) return;
    checkpoints_.push_back(capture(frames));
    if (checkpoints_.size() < k_max_checkpoints) return;
    // The origin stays, so that history reaches as far back as before.
    std::vector<Checkpoint> kept;
    for (std::size_t i = 0; i < checkpoints_.size(); ++i) {
        if (i == 0 || (checkpoints_.size() - 1 - i) % 2 == 0) kept.push_back(std::move(checkpoints_[i]));
    }
    checkpoints_ = std::move(kept);
    interval_ *= 2;
}

void TimeTravel::rewritten(uint64_t frames) {
    checkpoints_.clear();
    keys_.clear();
    interval_ = k_interval;
    checkpoints_.push_back(capture(frames));
}

KeyBytes TimeTravel::keys_for(uint64_t frame) const {
    const auto after = keys_.upper_bound(frame);
    return after == keys_.begin() ? checkpoints_.front().machine.keys : std::prev(after)->second;
}

TimeTravel::Checkpoint TimeTravel::capture(uint64_t frames) const {
    return {machine_.snapshot(), probe_.save(), frames, frame_ended_};
}

void TimeTravel::restore(const Checkpoint& checkpoint) {
    machine_.restore(checkpoint.machine);
    probe_.restore(checkpoint.probe);
    probe_.set_replaying(true);
    debug_.set_observer(this);
    frames_ = checkpoint.frames;
    frame_ended_ = checkpoint.frame_ended;
}

void TimeTravel::hand_back() {
    probe_.set_replaying(false);
    debug_.set_observer(&probe_);
    watched_.reset();
    landing_ = false;
}

void TimeTravel::replay_to(uint64_t until) {
    until_ = until;
    paused_ = false;
    // Landing, a frame that ends just where the instruction begins is not yet there.
    while (!paused_ &&
           (machine_.cycle_counter() < until_ || (landing_ && machine_.cycle_counter() == until_))) {
        machine_.set_keys(keys_for(frame_ended_ ? frames_ : frames_ + 1));
        frame_ended_ = machine_.run_until(k_no_event);
        if (frame_ended_) {
            ++frames_;
            output_.take(machine_);
        }
    }
}

bool TimeTravel::hear(const MachineEvent& event) {
    if (event.kind == EventKind::exception) in_entry_ = true;
    // In 64 bits, so that memory to the top of the address space overlaps as any other.
    if (event.kind == EventKind::memory_write && watched_ &&
        uint64_t{event.address} < uint64_t{watched_->first} + watched_->second &&
        uint64_t{watched_->first} < uint64_t{event.address} + event.width) {
        write_ = Write{event.address, event.value, event.width, in_entry_, pc_, began_, frames_};
    }
    if (event.kind != EventKind::instruction) return probe_.hear(event);
    if (event.cycle >= until_) {
        paused_ = true;
        if (!landing_) return false;
        // Stopped as a step that ends here stops, so that the machine and the probe are as they were.
        Goal here;
        here.kind = Goal::Kind::steps;
        probe_.set_goal(here);
        probe_.hear(event);
        stop_ = probe_.take_stop().value_or("");
        return false;
    }
    // A breakpoint or watchpoint the forward run stopped at: the probe hears the instruction again, as it
    // did when that run went on.
    const bool hit = !probe_.hear(event);
    if (hit) {
        probe_.take_stop();
        probe_.hear(event);
    }
    in_entry_ = false;
    pc_ = event.pc;
    began_ = event.cycle;
    if (matches(event.pc, probe_.frames().size(), hit) && ++counted_ == wanted_) found_ = event.cycle;
    return true;
}

bool TimeTravel::matches(uint32_t pc, std::size_t depth, bool hit) const {
    switch (back_) {
        case Back::step: return true;
        case Back::next: return depth <= depth_;
        case Back::finish: return depth < depth_ && (!caller_ || pc == *caller_);
        case Back::hit: return hit;
    }
    return false;
}

std::vector<std::pair<std::size_t, uint64_t>> TimeTravel::segments(uint64_t now) const {
    std::vector<std::pair<std::size_t, uint64_t>> out;
    uint64_t end = now;
    for (std::size_t k = checkpoints_.size(); k-- > 0;) {
        const uint64_t start = checkpoints_[k].machine.schedule.cycle_counter;
        if (start >= now) continue;
        out.emplace_back(k, end);
        end = start;
    }
    return out;
}

uint64_t TimeTravel::count_segment(std::size_t k, uint64_t end, uint64_t wanted) {
    restore(checkpoints_[k]);
    counted_ = 0;
    wanted_ = wanted;
    replay_to(end);
    return counted_;
}

TimeTravel::Landing TimeTravel::go_back(Back back, uint64_t n, uint64_t frames) {
    // The profile's calls would go back with the call stack.
    if (probe_.profiling()) throw std::runtime_error("not while profiling (profile stop first)");
    if (back == Back::finish && probe_.frames().empty())
        throw std::runtime_error("no call or interrupt seen to finish");
    const Checkpoint now = capture(frames);
    const FrameOutput shown = output_;
    const uint64_t now_cycle = machine_.cycle_counter();
    back_ = back;
    depth_ = probe_.frames().size();
    caller_.reset();
    if (back == Back::finish && !probe_.frames().back().interrupt) caller_ = probe_.frames().back().caller;
    uint64_t need = n;
    for (const auto& [k, end] : segments(now_cycle)) {
        const uint64_t count = count_segment(k, end, 0);
        if (count < need) {
            need -= count;
            continue;
        }
        count_segment(k, end, count - need + 1);
        const uint64_t target = found_;
        restore(checkpoints_[k]);
        landing_ = true;
        replay_to(target);
        hand_back();
        std::erase_if(checkpoints_,
                      [&](const Checkpoint& c) { return c.machine.schedule.cycle_counter > target; });
        keys_.erase(keys_.upper_bound(frames_), keys_.end());
        std::erase_if(seconds_, [&](const Second& s) { return s.cycle > target; });
        return {frames_, stop_};
    }
    restore(now);
    hand_back();
    output_ = shown;
    throw std::runtime_error(format("history reaches back only to cycle {}", reach()));
}

std::optional<TimeTravel::Write> TimeTravel::last_write(uint32_t address, uint32_t length, uint64_t frames) {
    const Checkpoint now = capture(frames);
    const FrameOutput shown = output_;
    back_ = Back::step;
    write_.reset();
    for (const auto& [k, end] : segments(machine_.cycle_counter())) {
        watched_ = {address, length};
        count_segment(k, end, 0);
        if (write_) break;
    }
    restore(now);
    hand_back();
    output_ = shown;
    return write_;
}

}  // namespace vantle

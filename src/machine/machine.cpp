#include "machine/machine.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "diag/text_format.h"
#include "flash/pfi.h"
#include "flash/sst39vf.h"
#include "machine/save_rule.h"

namespace vantle {

namespace {

// Calls `visit` with the index of every set bit of `bits`, lowest first.
template <typename Visit>
void for_each_bit(uint32_t bits, Visit visit) {
    for (; bits != 0; bits &= bits - 1)
        visit(static_cast<std::size_t>(std::countr_zero(bits)));
}

void print(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

// The CPU as a frame runs it, through the machine's own run of it.
template <typename Run>
struct LoopedCpu {
    Cpu& cpu;
    Run run_cpu;

    void run(uint64_t& cycle_counter, uint64_t until) { run_cpu(cycle_counter, until); }
    bool halted() const { return cpu.halted(); }
    bool sleeping() const { return cpu.sleeping(); }
    bool stopped() const { return cpu.stopped(); }
    int32_t interrupt_level() const { return cpu.interrupt_level(); }
};
template <typename Run>
LoopedCpu(Cpu&, Run) -> LoopedCpu<Run>;

// The devices as the schedule services them.
struct Peripherals {
    Machine& machine;
    InterruptController& intc;

    void advance(uint64_t t) { machine.advance(t); }
    uint64_t next_event() { return machine.next_event(); }
};

const std::array<Machine::IoDevice, 10> k_io_devices{{
    {"clock", "clock control and prescalers", ClockControl::registers()},
    {"clock-timer", "clock timer", ClockTimer::registers()},
    {"timer8", "8-bit timers", Timer8bit::registers()},
    {"watchdog", "watchdog timer", WatchdogTimer::registers()},
    {"sif3", "serial interface 3", Sif3::registers()},
    {"intc", "interrupt controller: levels, enables and flags", InterruptController::registers()},
    {"ports", "ports and key inputs", PortCtrl::registers()},
    {"bcu", "bus control", BcuAreaCtrl::registers()},
    {"timer16", "16-bit timers", Timer16bit::registers()},
    {"dma", "high-speed DMA", Hsdma::registers()},
}};

}  // namespace

Machine::Machine(uint32_t ext_ram_size, uint32_t flash_size) : bus(ext_ram_size, flash_size), cpu(bus) {
    bus.sink = &reports;
    cpu.sink = &reports;
    const auto request = [this](int32_t vector, int32_t level) { cpu.request_interrupt(vector, level); };
    intc.attach(bus, request);
    clock.attach(bus);
    for (std::size_t c = 0; c < timer8.size(); ++c)
        timer8[c].attach(static_cast<int32_t>(c), active_timers_, bus, intc, clock);
    for (std::size_t c = 0; c < timer16.size(); ++c)
        timer16[c].attach(static_cast<int32_t>(c), active_timers_, bus, intc, clock);
    ports.attach(bus, intc, &clock);
    bcu.attach(bus, cpu);
    // The watchdog's NMI takes the same road into the CPU as the controller's requests.
    watchdog.attach(bus, clock, request);
    clock_timer.attach(bus, intc, clock);
    for (int channel = 0; channel < 4; ++channel)
        hsdma.register_channel(bus, channel);
    // Serial interface 3 shifts its bytes, and DMA channel 0's blocks, out to the LCD controller, which
    // reads the port's command/data line.
    sif3.attach(bus, hsdma, lcd);
    lcd.attach(ports);
    // Sound blocks are timed against the master cycle count, as it stood when the instruction began.
    sound.attach(hsdma, intc, &clock, &schedule_.cycle_counter, &timer16[1]);
    for (const IoDevice& device : k_io_devices)
        bus.name_io(device.registers);
    reports.events = &device_tap_;
    cpu.events = &cpu_tap_;
    intc.events = &device_tap_;
    for (Timer8bit& timer : timer8)
        timer.events = &device_tap_;
    for (Timer16bit& timer : timer16)
        timer.events = &device_tap_;
    hsdma.events = &device_tap_;
    sif3.events = &device_tap_;
    bus.flash().events = &device_tap_;
}

std::span<const Machine::IoDevice> Machine::io_devices() {
    return k_io_devices;
}

std::unique_ptr<Machine> Machine::load(const uint8_t* image, std::size_t size) {
    if (image == nullptr || size == 0) return nullptr;
    // Nothing past the first 4 GiB can be used: the flash is at most 2 MiB and starts at a 32-bit offset.
    const auto length = static_cast<uint32_t>(std::min<std::size_t>(size, UINT32_MAX));

    PFIHEADER header;
    try {
        header = pfi_blob(image, length);
    } catch (const std::exception& e) {
        print(format("vantle_libretro: PFI header parse failed: {}\n", e.what()));
        return nullptr;
    }

    std::unique_ptr<Machine> machine;
    uint32_t flash_bytes = 0;
    try {
        // Nothing past the external RAM window is addressable, so a larger declared RAM is cut to it.
        const uint32_t ext_ram_size = std::min(pfi_ext_ram_size(header), k_ext_ram_window);
        const uint32_t flash_size = pfi_flash_size(header);
        machine = std::make_unique<Machine>(ext_ram_size, std::min(flash_size, k_max_flash_size));
        machine->bus.install_flash(Sst39vf::for_flash_size(flash_size));
        machine->bus.flash().events = &machine->device_tap_;
        flash_bytes = pfi_load_blob(image, length, machine->bus.flash());
        // The loader refuses flash data that does not fit; a declared size that does not fit is refused
        // here, since the save image mirrors the declared size and would run past the device.
        if (flash_size > machine->bus.flash().size()) {
            throw std::runtime_error(
                format("retro_load_game: flash size 0x{:X} exceeds the 0x{:X}-byte flash device", flash_size,
                       machine->bus.flash().size()));
        }
        machine->cpu.reset();
        const uint32_t header_len = std::min(length, std::max(header.offset_to_flash, k_pfi_header_size));
        machine->save_header_.assign(image, image + header_len);
        machine->save_flash_len_ = flash_size;
    } catch (const std::exception& e) {
        print(format("vantle_libretro: PFI load failed: {}\n", e.what()));
        return nullptr;
    }
    machine->sys_clock_hz_ = machine->clock.cpu_clock_hz();
    const SYSTEMINFO& sysinfo = header.sysinfo;
    print(
        format("Loaded PFI blob: flash=0x{:X} bytes, sys_clock={} Hz, hard_ver=0x{:04X}, bios_ver=0x{:04X}\n",
               flash_bytes, sysinfo.sys_clock, sysinfo.hard_ver, sysinfo.bios_ver));
    return machine;
}

void Machine::reset() {
    reports.forget();
    intc.reset();
    clock.reset();
    for (Timer8bit& timer : timer8)
        timer.reset();
    for (Timer16bit& timer : timer16)
        timer.reset();
    // The clock timer's first tick is one period of the freshly reset clock away.
    clock_timer.reset();
    watchdog.reset();
    hsdma.reset();
    sif3.reset();
    // Empties the sample queue and forgets the block in flight.
    sound.reset();
    next_event_valid_ = false;
    active_timers_ = 0;
    // Pushes its power-on waits into the bus and its trap table base into the CPU; the CPU's own reset,
    // which follows, sets the base back to 0x400.
    bcu.reset();
    ports.reset();
    lcd.reset();
    cpu.reset();
    // The clock keeps its old frame length until the end of the next frame reads the reset clock.
    schedule_.cycle_counter = 0;
    schedule_.next_service = 0;
    in_frame_ = false;
    branch_ = {};
}

void Machine::advance(uint64_t t) {
    for_each_bit(active_timers_ & k_timer16_bits, [&](std::size_t c) { timer16[c].catch_up(t); });
    for_each_bit((active_timers_ >> k_timer8_shift) & k_timer8_bits,
                 [&](std::size_t c) { timer8[c].catch_up(t); });
    watchdog.step(t);
    clock_timer.step(t);
    if (sound.active() && t >= sound.done_at()) sound.end_block();
    next_event_valid_ = false;
}

uint64_t Machine::next_event() {
    if (next_event_valid_) return next_event_cache_;
    uint64_t event = clock_timer.next_tick();
    for_each_bit(active_timers_ & k_timer16_bits,
                 [&](std::size_t c) { event = std::min(event, timer16[c].event_time()); });
    for_each_bit((active_timers_ >> k_timer8_shift) & k_timer8_bits,
                 [&](std::size_t c) { event = std::min(event, timer8[c].next_underflow()); });
    if (watchdog.enabled()) event = std::min(event, watchdog.deadline());
    if (sound.active()) event = std::min(event, sound.done_at());
    next_event_cache_ = event;
    next_event_valid_ = true;
    return event;
}

bool Machine::run_until(uint64_t limit) {
    if (!in_frame_) begin_frame();
    schedule_.limit = limit;
    // Only the clock timer's divider wakes a CPU asleep after slp.
    const auto clock_timer_tick = [this] { return clock_timer.next_tick(); };
    Peripherals peripherals{*this, intc};
    if (observer_ != nullptr) {
        LoopedCpu observed{
            cpu, [this](uint64_t& cycle_counter, uint64_t until) { run_observed(cycle_counter, until); }};
        run_schedule(observed, peripherals, clock_timer_tick, schedule_);
    } else {
        LoopedCpu looped{cpu,
                         [this](uint64_t& cycle_counter, uint64_t until) { run_cpu(cycle_counter, until); }};
        run_schedule(looped, peripherals, clock_timer_tick, schedule_);
    }
    if (schedule_.cycle_counter < schedule_.frame_end && !cpu.stopped()) return false;
    end_frame();
    return true;
}

void Machine::set_observer(MachineObserver* observer, bool with_memory) {
    observer_ = observer;
    device_tap_.observer = observer;
    cpu_tap_.observer = observer != nullptr ? &relay_ : nullptr;
    bus.set_observer(observer != nullptr && with_memory ? &relay_ : nullptr);
    branch_ = {};
}

void Machine::run_observed(uint64_t& cycle_counter, uint64_t until) {
    while (cycle_counter < until && !cpu.halted()) {
        const uint32_t pc = cpu.state.pc;
        // The word the step fetches: a fetch changes nothing but the cycles it charges, taken back here.
        const uint32_t cycles = bus.cycles;
        const uint16_t word = bus.fetch16(pc);
        bus.cycles = cycles;
        if (!observer_->hear(
                {.kind = EventKind::instruction, .cycle = cycle_counter, .pc = pc, .value = word})) {
            // Where the schedule's limit stands, the run ends; going on from there is as if never paused.
            schedule_.limit = cycle_counter;
            return;
        }
        const Flow flow = flow_of(word);
        if (flow == Flow::call || flow == Flow::ret || flow == Flow::reti) branch_ = {flow, pc};
        cycle_counter += cpu.step();
        // A delayed branch goes where it goes once its slot has run.
        if (branch_.flow != Flow::none && !cpu.state.delay_pending) tell_branch(cpu.state.pc);
        if (cpu.halted() && !cpu.stopped())
            observer_->hear({.kind = EventKind::halted, .cycle = cycle_counter, .pc = pc});
    }
}

void Machine::tell_branch(uint32_t target) {
    constexpr auto kind = [](Flow flow) {
        return flow == Flow::call ? EventKind::call : flow == Flow::ret ? EventKind::ret : EventKind::reti;
    };
    const Branch branch = std::exchange(branch_, {});
    observer_->hear(
        {.kind = kind(branch.flow), .cycle = schedule_.cycle_counter, .pc = branch.pc, .address = target});
}

bool Machine::Relay::hear(const MachineEvent& event) {
    Machine& m = machine_;
    // An exception entered once a call or return has run interrupts it where it went: the address the
    // exception returns to.
    if (event.kind == EventKind::exception && m.branch_.flow != Flow::none && !m.cpu.state.delay_pending)
        m.tell_branch(event.pc);
    return m.observer_->hear(event);
}

void Machine::Relay::read(uint32_t address, uint32_t value, uint32_t width) {
    machine_.device_tap_.tell(
        {.kind = EventKind::memory_read, .address = address, .value = value, .width = width});
}

void Machine::Relay::write(uint32_t address, uint32_t value, uint32_t width) {
    machine_.device_tap_.tell(
        {.kind = EventKind::memory_write, .address = address, .value = value, .width = width});
}

void Machine::begin_frame() {
    in_frame_ = true;
    // The ports see the new start/select byte, then the new direction/A/B byte, each evaluated for the
    // key interrupts as it lands.
    ports.set_keys_a(keys_.keys_a);
    ports.update_key_interrupts();
    ports.set_keys_b(keys_.keys_b);
    ports.update_key_interrupts();
    schedule_.frame_end = schedule_.cycle_counter + sys_clock_hz_ / k_frames_per_second;
}

void Machine::end_frame() {
    in_frame_ = false;
    // A clock the guest changed during this frame sizes the next one.
    sys_clock_hz_ = clock.cpu_clock_hz();
    reports.end_frame();
}

bool Machine::take_picture(LcdLevels& levels) {
    if (!hsdma.take_ch0_end()) return false;
    lcd.decode(levels);
    return true;
}

void Machine::set_tick_burst(uint64_t burst) {
    schedule_.burst = burst;
    // A service planned under an earlier, longer burst would otherwise keep the devices waiting for it.
    schedule_.next_service = std::min(schedule_.next_service, schedule_.cycle_counter + 4 * burst);
}

std::vector<uint8_t> Machine::save_image() const {
    std::vector<uint8_t> save(save_header_.size() + save_flash_len_);
    std::copy(save_header_.begin(), save_header_.end(), save.begin());
    const FlashDevice& flash = bus.flash();
    std::copy_n(flash.data(), save_flash_len_,
                save.begin() + static_cast<std::ptrdiff_t>(save_header_.size()));
    return save;
}

std::string Machine::save_refusal(const uint8_t* save, std::size_t size) const {
    return vantle::save_refusal(save, size, save_header_.data(), save_header_.size());
}

bool Machine::apply_save(const uint8_t* save, std::size_t size) {
    const std::string refusal = save_refusal(save, size);
    if (!refusal.empty()) {
        print(
            format("vantle_libretro: save not used: {}; the game starts from its image's flash\n", refusal));
        return false;
    }
    const std::size_t header = save_header_.size();
    if (size > header) {
        const auto flash_bytes = static_cast<uint32_t>(std::min<std::size_t>(size - header, save_flash_len_));
        bus.flash().load_image(0, save + header, flash_bytes);
    }
    return true;
}

void Machine::apply_save_image(std::vector<uint8_t>& save) {
    if (!apply_save(save.data(), save.size())) {
        // Left in the save RAM, a save the next load refuses too would carry away everything the guest
        // writes from now on. The save RAM mirrors the flash again.
        const std::vector<uint8_t> mirror = save_image();
        std::copy_n(mirror.begin(), std::min(mirror.size(), save.size()), save.begin());
    }
}

void Machine::refresh_save_image(std::vector<uint8_t>& save) {
    FlashDevice& flash = bus.flash();
    const uint32_t sector = flash.sector_size();
    if (save.empty() || sector == 0 || !flash.any_dirty()) return;
    struct Copy {
        const uint8_t* from;
        uint8_t* to;
        uint32_t length;
        uint32_t sector;
    } copy{flash.data(), save.data() + save_header_.size(), save_flash_len_, sector};
    // One captured pointer keeps the callable in std::function's own storage.
    flash.for_each_dirty([c = &copy](uint32_t index) {
        const uint64_t pos = uint64_t{index} * c->sector;
        if (pos >= c->length) return;
        std::memcpy(c->to + pos, c->from + pos, std::min<uint64_t>(c->sector, c->length - pos));
    });
    flash.clear_dirty();
}

Machine::Snapshot Machine::snapshot() const {
    Snapshot s{cpu.state,
               bus.iram(),
               bus.ext_ram(),
               bus.ext_ram_wait,
               bus.flash_wait,
               bus.cycle_scale,
               bus.cycles,
               bus.fault_latch,
               bus.flash().save(),
               intc.state,
               clock.state,
               {},
               {},
               ports.state,
               bcu.state,
               watchdog.state,
               clock_timer.save(),
               hsdma.state,
               sif3.state,
               lcd.state,
               sound.state,
               reports.counts(),
               schedule_,
               sys_clock_hz_,
               keys_,
               in_frame_,
               active_timers_};
    for (std::size_t c = 0; c < timer8.size(); ++c)
        s.timer8[c] = timer8[c].state;
    for (std::size_t c = 0; c < timer16.size(); ++c)
        s.timer16[c] = timer16[c].state;
    return s;
}

bool Machine::restore(const Snapshot& s) {
    if (s.iram.size() != bus.iram().size() || s.ext_ram.size() != bus.ext_ram().size()) return false;
    if (!bus.flash().restore(s.flash)) return false;
    cpu.state = s.cpu;
    std::copy(s.iram.begin(), s.iram.end(), bus.iram().begin());
    std::copy(s.ext_ram.begin(), s.ext_ram.end(), bus.ext_ram().begin());
    bus.ext_ram_wait = s.ext_ram_wait;
    bus.flash_wait = s.flash_wait;
    bus.cycle_scale = s.cycle_scale;
    bus.cycles = s.bus_cycles;
    bus.fault_latch = s.fault_latch;
    intc.state = s.intc;
    clock.state = s.clock;
    for (std::size_t c = 0; c < timer8.size(); ++c)
        timer8[c].state = s.timer8[c];
    for (std::size_t c = 0; c < timer16.size(); ++c)
        timer16[c].state = s.timer16[c];
    ports.state = s.ports;
    bcu.state = s.bcu;
    watchdog.state = s.watchdog;
    clock_timer.restore(s.clock_timer);
    hsdma.state = s.hsdma;
    sif3.state = s.sif3;
    lcd.state = s.lcd;
    sound.state = s.sound;
    reports.restore(s.reports);
    schedule_ = s.schedule;
    sys_clock_hz_ = s.sys_clock_hz;
    keys_ = s.keys;
    in_frame_ = s.in_frame;
    active_timers_ = s.active_timers;
    next_event_valid_ = false;
    // A branch under way belongs to the run that was left.
    branch_ = {};
    return true;
}

uint8_t Machine::peek(uint32_t address) {
    const Placement at = bus.locate(address);
    switch (at.region) {
        case Region::internal_ram: return bus.iram()[at.offset];
        case Region::external_ram: return at.extent == 0 ? 0xFF : bus.ext_ram()[at.offset];
        case Region::flash: return at.extent == 0 ? 0xFF : bus.flash().data()[at.offset];
        case Region::io: return bus.peek_io(address);
        case Region::unmapped: break;
    }
    return 0xFF;
}

bool Machine::poke(uint32_t address, uint8_t value) {
    const Placement at = bus.locate(address);
    if (at.extent == 0) return false;
    if (at.region == Region::internal_ram) {
        bus.iram()[at.offset] = value;
        return true;
    }
    if (at.region == Region::external_ram) {
        bus.ext_ram()[at.offset] = value;
        return true;
    }
    return false;
}

}  // namespace vantle

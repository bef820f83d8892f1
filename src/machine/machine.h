#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/event_time.h"
#include "board/lcd_controller.h"
#include "board/sif3.h"
#include "board/sound.h"
#include "bus/bus.h"
#include "cpu/cpu.h"
#include "diag/machine_event.h"
#include "diag/report_log.h"
#include "machine/key_bytes.h"
#include "machine/run_schedule.h"
#include "peripherals/bcu_area_ctrl.h"
#include "peripherals/clock_control.h"
#include "peripherals/clock_timer.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/port_ctrl.h"
#include "peripherals/timer16bit.h"
#include "peripherals/timer8bit.h"
#include "peripherals/watchdog_timer.h"

namespace vantle {

inline constexpr uint32_t k_power_on_clock_hz = 24000000;
inline constexpr uint32_t k_frames_per_second = 60;
// The largest flash device fitted: the 2 MiB SST39VF.
inline constexpr uint32_t k_max_flash_size = 0x200000;

// The whole handheld: the bus with its memories and flash, the CPU, every on-chip and board device, the
// master cycle count and the frame under way. It wires its parts once, when it is built, and keeps them
// to itself. It is all a host needs: load an image, run frames with the keys, take the picture, the sound
// and the save image. A debugger also steps it an instruction at a time, runs it to a cycle, looks into
// its memory, snapshots it, and through MachineDebug reads and writes its registers and hears its
// events; none of that changes what the guest sees.
class Machine {
  public:
    // Bits of `active_timers`: 16-bit timer c owns bit c, 8-bit timer c bit 8 + c.
    static constexpr uint32_t k_timer16_bits = 0x3F;
    static constexpr uint32_t k_timer8_shift = 8;
    static constexpr uint32_t k_timer8_bits = 0xF;

    // A powered-on machine with blank memories and erased flash; the CPU is not yet reset.
    Machine(uint32_t ext_ram_size, uint32_t flash_size);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Builds the machine for a PFI image, loads its flash and resets it. Prints one load message on
    // standard error; null when the image cannot be loaded.
    static std::unique_ptr<Machine> load(const uint8_t* image, std::size_t size);

    // The CPU and every device back to their power-on state; memories and flash stay.
    void reset();

    // The keys held from the start of the next frame on.
    void set_keys(KeyBytes keys) { keys_ = keys; }
    // One host frame of emulated time (CPU clock / 60 cycles) with `keys` held. False when an observer
    // paused it before an instruction; the next run goes on from there.
    bool run_frame(KeyBytes keys) {
        set_keys(keys);
        return run_until(k_no_event);
    }
    // Runs the frame under way, or a new one with the last keys, until the cycle count reaches `limit`
    // before an instruction, the frame ends or an observer pauses it. True when the frame ended.
    bool run_until(uint64_t limit);
    // Exactly one instruction, with the services and idle time that fall before it.
    bool step() { return run_until(cycle_counter() + 1); }

    // When an LCD block ended since the last call: the picture into `levels`, and true.
    bool take_picture(LcdLevels& levels);
    // Up to `n` queued sound samples, oldest first; how many there were.
    std::size_t take_samples(int16_t* out, std::size_t n) { return sound.take(out, n); }

    // The save image: the image's leading bytes and the whole flash, itself a PFI image.
    std::vector<uint8_t> save_image() const;
    std::size_t save_header_size() const { return save_header_.size(); }
    // Why a host-supplied save of `size` bytes is not used, by the rule of machine/save_rule.h; empty
    // when it is.
    std::string save_refusal(const uint8_t* save, std::size_t size) const;
    // Writes a host-supplied save into the flash when the rule takes it: its first `size` bytes, the rest
    // staying the image's. When the rule refuses it, prints one line on standard error saying why and
    // returns false.
    bool apply_save(const uint8_t* save, std::size_t size);
    // The same for the core's save RAM; one the rule refuses is rewritten to mirror the flash, so that
    // nothing the guest writes later is lost.
    void apply_save_image(std::vector<uint8_t>& save);
    // Copies the flash sectors the guest wrote since the last refresh into `save`.
    void refresh_save_image(std::vector<uint8_t>& save);

    // Peripheral service granularity in CPU cycles; a change plans the next service from the new value.
    void set_tick_burst(uint64_t burst);
    uint64_t tick_burst() const { return schedule_.burst; }

    uint64_t cycle_counter() const { return schedule_.cycle_counter; }
    uint64_t next_service() const { return schedule_.next_service; }
    uint32_t sys_clock_hz() const { return sys_clock_hz_; }

    // Guest memory as the CPU sees it, without wait states, reports or device side effects: an I/O
    // register reads through its read handler, which changes nothing. Poke reaches RAM only: false
    // for any other address.
    uint8_t peek(uint32_t address);
    bool poke(uint32_t address, uint8_t value);

    // The whole machine at one point between runs: the CPU, the memories, the flash, every device, the
    // schedule, the keys and the report log's counts, as a value a tool keeps. Restored, the machine runs
    // on exactly as it ran from that point; only the host clock that the clock timer reads moves on.
    struct Snapshot {
        CpuState cpu;
        std::vector<uint8_t> iram;
        std::vector<uint8_t> ext_ram;
        int32_t ext_ram_wait = 0;
        int32_t flash_wait = 0;
        int32_t cycle_scale = 0;
        uint32_t bus_cycles = 0;
        bool fault_latch = false;
        FlashDevice::Saved flash;
        InterruptController::State intc;
        ClockControl::State clock;
        std::array<Timer8bit::State, 4> timer8;
        std::array<Timer16bit::State, 6> timer16;
        PortCtrl::State ports;
        BcuAreaCtrl::State bcu;
        WatchdogTimer::State watchdog;
        ClockTimer::Saved clock_timer;
        Hsdma::State hsdma;
        Sif3::State sif3;
        LcdController::State lcd;
        Sound::State sound;
        ReportLog::Counts reports;
        Schedule schedule;
        uint32_t sys_clock_hz = 0;
        KeyBytes keys;
        bool in_frame = false;
        uint32_t active_timers = 0;
    };
    Snapshot snapshot() const;
    // False, with nothing changed, for a snapshot of a machine with other memory or flash sizes.
    bool restore(const Snapshot& snapshot);

    // The devices whose registers a debugger lists, by the names it takes, with what each is.
    struct IoDevice {
        const char* name;
        const char* what;
        std::span<const IoRegister> registers;
    };
    static std::span<const IoDevice> io_devices();

    // The scheduler's view of the devices: bring them up to cycle `t`, and when to come back.
    void advance(uint64_t t);
    uint64_t next_event();  // k_no_event when nothing is due

  private:
    friend class MachineDebug;
    friend struct MachineTestAccess;

    // Tells the observer of the CPU's and the bus's doings: a call or return under way is told before
    // the exception that interrupts it, and each data access as a memory event.
    class Relay final : public MachineObserver, public BusObserver {
      public:
        explicit Relay(Machine& machine) : machine_(machine) {}
        bool hear(const MachineEvent& event) override;
        void read(uint32_t address, uint32_t value, uint32_t width) override;
        void write(uint32_t address, uint32_t value, uint32_t width) override;

      private:
        Machine& machine_;
    };

    // A call or return that has run but not yet gone where it goes: its delay slot is to run first.
    struct Branch {
        Flow flow = Flow::none;
        uint32_t pc = 0;
    };

    void set_observer(MachineObserver* observer, bool with_memory);
    // The CPU's run between two services, a step at a time, telling the observer of each instruction.
    void run_observed(uint64_t& cycle_counter, uint64_t until);
    void tell_branch(uint32_t target);

    // Declared in the order they are built and wired.
    ReportLog reports;
    Bus bus;
    Cpu cpu;
    InterruptController intc;
    ClockControl clock;
    std::array<Timer8bit, 4> timer8;
    std::array<Timer16bit, 6> timer16;
    PortCtrl ports;
    BcuAreaCtrl bcu;
    WatchdogTimer watchdog;
    ClockTimer clock_timer;
    Hsdma hsdma;
    Sif3 sif3;
    LcdController lcd;
    Sound sound;

    void begin_frame();
    void end_frame();
    // The CPU's run between two services, its loop making the hottest register writes inline.
    void run_cpu(uint64_t& cycle_counter, uint64_t until);

    Schedule schedule_;
    uint32_t sys_clock_hz_ = k_power_on_clock_hz;
    KeyBytes keys_;
    bool in_frame_ = false;
    uint64_t next_event_cache_ = 0;
    bool next_event_valid_ = false;
    uint32_t active_timers_ = 0;
    MachineObserver* observer_ = nullptr;
    Relay relay_{*this};
    // What the devices tell, through the relay, stamped with the master cycle count.
    EventTap device_tap_{nullptr, &schedule_.cycle_counter};
    EventTap cpu_tap_{nullptr, &schedule_.cycle_counter};
    Branch branch_;
    // The image's leading bytes, which begin every save image, and the flash size it declares.
    std::vector<uint8_t> save_header_;
    uint32_t save_flash_len_ = 0;
};

}  // namespace vantle

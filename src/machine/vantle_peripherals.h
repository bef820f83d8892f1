#pragma once

#include <array>
#include <cstdint>

#include "base/event_time.h"
#include "board/lcd_controller.h"
#include "board/sif3.h"
#include "board/sound.h"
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

class Bus;
class Cpu;

// Owns every on-chip and board peripheral, wires them to the bus and the CPU, and is the frame loop's
// whole view of them: `advance` brings time-driven devices up to a cycle, `next_event` says when to come
// back.
class VantlePeripherals {
  public:
    // Bits of `active_timers`: 16-bit timer c owns bit c, 8-bit timer c bit 8 + c.
    static constexpr uint32_t k_timer16_bits = 0x3F;
    static constexpr uint32_t k_timer8_shift = 8;
    static constexpr uint32_t k_timer8_bits = 0xF;

    VantlePeripherals() = default;
    VantlePeripherals(const VantlePeripherals&) = delete;
    VantlePeripherals& operator=(const VantlePeripherals&) = delete;

    void attach(Bus& bus, Cpu& cpu);
    void advance(uint64_t t);
    uint64_t next_event();  // k_no_event when nothing is due
    // Every device back to its power-on state, in the order a machine reset takes them.
    void reset();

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
    // Attached by the machine's loader, which owns the cycle count the sound model schedules against.
    Sound sound;
    uint64_t next_event_cache = 0;
    bool next_event_valid = false;
    uint32_t active_timers = 0;
};

}  // namespace vantle

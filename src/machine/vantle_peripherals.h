#pragma once

#include <cstdint>

#include "base/event_time.h"
#include "peripherals/interrupt_controller.h"

namespace vantle {

class Bus;
class Cpu;

// Owns every on-chip and board peripheral, wires them to the bus and the CPU, and is the frame loop's
// whole view of them: `advance` brings time-driven devices up to a cycle, `next_event` says when to come
// back.
class VantlePeripherals {
  public:
    VantlePeripherals() = default;
    VantlePeripherals(const VantlePeripherals&) = delete;
    VantlePeripherals& operator=(const VantlePeripherals&) = delete;

    void attach(Bus& bus, Cpu& cpu);
    void advance(uint64_t t);
    uint64_t next_event();  // k_no_event when nothing is due
    void reset();

    InterruptController intc;
    uint64_t next_event_cache = 0;
    bool next_event_valid = false;
    uint32_t active_timers = 0;  // bit c: 16-bit timer c runs; bit 8 + c: 8-bit timer c runs
};

}  // namespace vantle

#pragma once

#include <array>
#include <functional>
#include <utility>

#include "machine/machine.h"
#include "machine/machine_debug.h"

namespace vantle {

// A machine's parts, for the tests that set up or compare a whole machine from inside.
struct MachineTestAccess {
    struct Parts {
        ReportLog& reports;
        Bus& bus;
        Cpu& cpu;
        InterruptController& intc;
        ClockControl& clock;
        std::array<Timer8bit, 4>& timer8;
        std::array<Timer16bit, 6>& timer16;
        PortCtrl& ports;
        BcuAreaCtrl& bcu;
        WatchdogTimer& watchdog;
        ClockTimer& clock_timer;
        Hsdma& hsdma;
        Sif3& sif3;
        LcdController& lcd;
        Sound& sound;
    };
    static Parts parts(Machine& m) {
        return {m.reports, m.bus,      m.cpu,         m.intc,  m.clock, m.timer8, m.timer16, m.ports,
                m.bcu,     m.watchdog, m.clock_timer, m.hsdma, m.sif3,  m.lcd,    m.sound};
    }
};

inline MachineTestAccess::Parts inside(Machine& machine) {
    return MachineTestAccess::parts(machine);
}

// Asks `go_on` before each instruction, with the instruction's event, and hears nothing else.
class InstructionObserver final : public MachineObserver {
  public:
    explicit InstructionObserver(std::function<bool(const MachineEvent&)> go_on) : go_on_(std::move(go_on)) {}
    bool hear(const MachineEvent& event) override {
        return event.kind != EventKind::instruction || go_on_(event);
    }

  private:
    std::function<bool(const MachineEvent&)> go_on_;
};

}  // namespace vantle

#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cpu/cpu_state.h"
#include "diag/machine_event.h"
#include "diag/report_log.h"
#include "machine/machine.h"
#include "peripherals/calendar.h"

namespace vantle {

// A CPU register by the name the tools take: r0-r15, sp, pc, psr, alr, ahr.
struct CpuRegister {
    std::string_view name;
    uint32_t CpuState::*field;  // null for r0-r15, which sit in CpuState::r
    uint32_t index;             // r0-r15
};

// What a tool that watches or steers a machine is given of it; the machine's parts stay its own. With
// the machine's host methods (load, run to a cycle, step, peek and poke, snapshot and restore, the
// picture and the sound) it is all a debugger, a tracer, a profiler or a test runner needs:
// - the CPU's registers, read and written by name, and all of them at once as a value;
// - whether the CPU has halted or stopped after a fault, and the fault that stopped it;
// - each device's registers, listed with their addresses, names and bit fields (Machine::io_devices),
//   and their values as reads answer them (`peek`, which changes nothing);
// - the report log's sites and counts, whether every report is shown, and where it writes them;
// - events, told to one observer: each instruction about to run (which the observer may pause before),
//   calls, returns, exception and interrupt entries with their vectors, halts, data accesses, reports,
//   interrupts raised, DMA blocks started and ended, timer underflows and compare matches, serial bytes
//   sent and flash commands accepted, each with its cycle. While an observer is set the CPU runs a
//   step at a time, and the more slowly where data accesses are told; with none, a frame runs as fast
//   as ever and nothing is told;
// - the host clock the real-time clock reads, which a tool that replays a run sets to show the guest
//   the time it saw the first time.
// Nothing here changes what the guest sees, but what a tool writes into registers or memory and the
// clock it sets.
class MachineDebug {
  public:
    explicit MachineDebug(Machine& machine) : machine_(machine) {}

    static std::span<const CpuRegister> registers();
    // The register of that name, with or without a leading '%'; null for none.
    static const CpuRegister* register_named(std::string_view name);
    static uint32_t value_in(const CpuState& state, const CpuRegister& reg);

    uint32_t value(const CpuRegister& reg) const { return value_in(cpu(), reg); }
    void set(const CpuRegister& reg, uint32_t value);
    // The value of the register of that name; none for an unknown name.
    std::optional<uint32_t> value(std::string_view name) const;
    // Every register and flag of the CPU, and what it holds between instructions.
    const CpuState& cpu() const { return machine_.cpu.state; }
    bool halted() const { return machine_.cpu.halted(); }
    bool stopped() const { return machine_.cpu.stopped(); }

    const std::vector<ReportLog::Site>& report_sites() const { return machine_.reports.sites(); }
    uint64_t reports_elsewhere() const { return machine_.reports.elsewhere(); }
    // The site of the last fault reported: once the CPU has stopped, the fault that stopped it. Null
    // before any.
    const ReportLog::Site* last_fault() const { return machine_.reports.last_fault(); }
    void show_every_report(bool every) { machine_.reports.set_show_every(every); }
    // Where the report log writes its blocks and summaries from now on.
    void write_reports_to(std::FILE* out) { machine_.reports.set_output(out); }

    // At most one observer; null removes it. Data accesses, which cost the run the most to tell, are told
    // only `with_memory`.
    void set_observer(MachineObserver* observer, bool with_memory = true) {
        machine_.set_observer(observer, with_memory);
    }

    // The host's seconds and local time as the clock timer reads them: `second` at each service, and
    // `calendar` when `second` changes. host_second and host_local_time are the host's own.
    void set_host_clock(std::function<int64_t()> second, CalendarSource calendar) {
        machine_.clock_timer.second = std::move(second);
        machine_.clock_timer.calendar = std::move(calendar);
    }

  private:
    Machine& machine_;
};

}  // namespace vantle

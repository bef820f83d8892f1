#pragma once

#include <cstdint>

namespace vantle {

// What a debugger hears of a running machine. Each event carries the master cycle count at which it
// happened; what its other fields hold depends on its kind.
enum class EventKind : uint8_t {
    instruction,       // about to run: `pc` and its first word in `value`
    call,              // `pc` the call, `address` where it went, once any delay slot has run
    ret,               // `pc` the return (ret or retd), `address` where it went
    reti,              // `pc` the return from an interrupt (reti), `address` where it went
    exception,         // an exception or interrupt entered: `value` its vector, `address` the handler,
                       // `pc` the address it returns to
    halted,            // the CPU halted (halt or slp) after the instruction at `pc`
    memory_read,       // a data access of the CPU's: `address`, `value`, `width` in bytes
    memory_write,      //
    report,            // a report: `text` its identifier, `address` its guest address
    interrupt_raised,  // an interrupt factor flagged: `value` the source (IrqSource)
    dma_started,       // a high-speed DMA block: `value` the channel, `address` its source, `width` its bytes
    dma_ended,         // `value` the channel
    timer_underflow,   // an 8-bit timer underflowed: `value` the source it raises (IrqSource)
    timer_compare,     // a 16-bit timer matched a compare: `value` the source it raises (IrqSource)
    serial_byte,       // serial interface 3 sent `value`
    flash_command,     // the flash accepted a command: `value` its command byte, `address` its flash offset
};

struct MachineEvent {
    EventKind kind;
    uint64_t cycle = 0;
    uint32_t pc = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t width = 0;
    const char* text = nullptr;
};

// Hears every event while it is set. Its answer matters for an instruction only: false pauses the run
// before that instruction.
class MachineObserver {
  public:
    virtual bool hear(const MachineEvent& event) = 0;

  protected:
    ~MachineObserver() = default;
};

// Where a device tells of what it did: the observer, if any, and the master cycle count to stamp on
// what it tells. Nothing is built while no observer is set.
struct EventTap {
    MachineObserver* observer = nullptr;
    const uint64_t* now = nullptr;

    bool listening() const { return observer != nullptr; }
    // Tells `event` as of the master cycle count, or as of `cycle`, where the device knows better.
    void tell(MachineEvent event) const { tell_at(now != nullptr ? *now : 0, event); }
    void tell_at(uint64_t cycle, MachineEvent event) const {
        event.cycle = cycle;
        observer->hear(event);
    }
};

// The tap of a device no machine listens to.
inline constexpr EventTap k_no_events{};

}  // namespace vantle

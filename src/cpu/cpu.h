#pragma once

#include <cstdint>
#include <string>

#include "bus/bus.h"
#include "cpu/cpu_state.h"
#include "cpu/opcode_table.h"
#include "diag/diag_catalogue.h"
#include "diag/machine_event.h"
#include "diag/stderr_diag_sink.h"

namespace vantle {

// PSR bits.
inline constexpr uint32_t k_psr_n = 1u << 0;
inline constexpr uint32_t k_psr_z = 1u << 1;
inline constexpr uint32_t k_psr_v = 1u << 2;
inline constexpr uint32_t k_psr_c = 1u << 3;
inline constexpr uint32_t k_psr_ie = 1u << 4;
inline constexpr uint32_t k_psr_ds = 1u << 6;
inline constexpr uint32_t k_psr_mo = 1u << 7;
inline constexpr uint32_t k_psr_il_shift = 8;
inline constexpr uint32_t k_psr_il_mask = 0xFu << k_psr_il_shift;

// The writes the CPU's loop makes itself, without bringing the cycle counts, PC and the PSR up to date: a
// write to a register whose writes are untimed, and a halfword to the flash. These make them through the
// bus's own tables; a machine may make some of them inline instead, each exactly as the bus would.
struct BusWrites {
    Bus& bus;

    // Whether the write was made: false, with nothing done, where the bus would not make it untimed.
    template <uint32_t Width>
    bool untimed(uint32_t address, uint32_t value) {
        return bus.write_untimed<Width>(address, value);
    }
    // The write's cost in cycles, for the loop to charge; -1, with nothing done, for any other write.
    int32_t flash16(uint32_t address, uint16_t value) { return bus.write_flash16(address, value); }
};

// The S1C33 interpreter. State is public: instruction handlers are plain functions that work on it.
class Cpu {
  public:
    explicit Cpu(Bus& bus);
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    void reset();
    uint32_t step();  // cycles the instruction took, at least 1
    // Runs instructions while cycle_counter < until and the CPU is neither halted nor stopped; each adds
    // to cycle_counter exactly what `step` would have returned for it.
    void run(uint64_t& cycle_counter, uint64_t until);
    // The same, the loop's own writes made through `writes`, which offers what `BusWrites` does; the loop
    // is instantiated where "cpu/plain_run.h" is included.
    template <typename Writes>
    void run(uint64_t& cycle_counter, uint64_t until, Writes& writes);

    bool halted() const { return state.halted; }
    bool sleeping() const { return state.halted && state.halt_kind == 2; }
    bool stopped() const { return state.stopped; }
    int interrupt_level() const { return static_cast<int>((state.psr & k_psr_il_mask) >> k_psr_il_shift); }

    void request_interrupt(int vector, int level);
    void set_trap_table_base(uint32_t base) { state.trap_table_base = base; }
    void enter_exception(int vector, int level);
    // brk, int and zero division: entered at once, or held until a pending delayed branch has jumped.
    void software_exception(int vector);

    // Reports `entry` at `address` to the sink; `message` builds the text, only when the sink shows it.
    // A fault stops the CPU whether or not it is shown.
    template <typename Message>
    void warn(const DiagEntry& entry, uint32_t address, const Message& message) {
        if (sink->admit(DiagKind::Warning, entry.id, address))
            sink->report({DiagKind::Warning, entry.id, address, message(), {}});
    }
    template <typename Message>
    void fault(const DiagEntry& entry, uint32_t address, const Message& message) {
        if (sink->admit(DiagKind::Fault, entry.id, address)) report_fault(entry.id, address, message());
        stop();
    }

    Bus& bus() { return bus_; }

    CpuState state;
    StderrDiagSink own_sink;
    DiagSink* sink = &own_sink;

  private:
    [[gnu::cold]] void report_fault(const char* id, uint32_t address, std::string message);
    void stop() {
        state.halted = true;
        state.stopped = true;
    }
    // Whether no prefix, delay slot, held request or latched fault waits on the step: the bulk run may
    // take the next word only then.
    bool nothing_held() const {
        return (state.ext_count | int32_t{state.delay_pending} | int32_t{state.irq_pending} |
                int32_t{bus_.fault_latch}) == 0;
    }
    template <typename Writes>
    void run_plain(uint64_t& cycle_counter, uint64_t until, Writes& writes);
    // Everything of a step after the fetch: the word at `address` is fetched and PC is past it.
    void execute(uint32_t address, uint16_t word);
    // The step, kept out of line for the fetch-window loop, which needs it only after a prefix or a
    // delayed branch and stays smaller and faster without a copy of it.
    [[gnu::noinline]] uint32_t general_step();
    [[gnu::noinline]] void step_prefixed_or_slot(uint32_t address, uint16_t word);
    // A word after EXT prefixes, once the warning for a word that takes none has been raised.
    void run_prefixed(uint32_t address, uint16_t word);
    void finish_step(uint32_t address);
    bool accepts_slot_word(uint32_t address, uint16_t word);
    void report_ext_incompat(uint32_t address);
    // The same once the sink has admitted it.
    void show_ext_incompat(uint32_t address);
    void report_bus_fault(uint32_t address);
    void enter_held_request();

    Bus& bus_;

  public:
    // Hears each exception and interrupt entered.
    const EventTap* events = &k_no_events;
};

// Inline so that a loop of steps holds the CPU in registers between them.
inline uint32_t Cpu::step() {
    const uint32_t start = bus_.cycles;
    const uint32_t address = state.pc;
    const uint16_t word = bus_.fetch16(address);
    state.pc = address + 2;
    execute(address, word);
    const uint32_t spent = bus_.cycles - start;
    return spent != 0 ? spent : 1;
}

template <typename Writes>
void Cpu::run(uint64_t& cycle_counter, uint64_t until, Writes& writes) {
    while (cycle_counter < until && !state.halted) {
        // With no prefix, slot, held request or latched fault to attend to, code runs in bulk from the
        // fetch window; where there is none, the general step takes one word at a time. The bulk run reads
        // and writes RAM directly, so an observed bus takes every word through the step.
        if (nothing_held() && !bus_.observed()) {
            const uint64_t before = cycle_counter;
            run_plain(cycle_counter, until, writes);
            if (cycle_counter != before) continue;
        }
        cycle_counter += step();
    }
}

inline void Cpu::execute(uint32_t address, uint16_t word) {
    // One test covers both: a pending delay slot and held EXT operands.
    if ((state.ext_count | int32_t{state.delay_pending}) != 0) [[unlikely]] {
        step_prefixed_or_slot(address, word);
    } else {
        opcode_table[word](*this, word);
        if (bus_.fault_latch || state.irq_pending) [[unlikely]]
            finish_step(address);
    }
}

}  // namespace vantle

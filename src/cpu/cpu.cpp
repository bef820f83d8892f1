/*
 * Handles what the interpreter's fast path leaves aside: reset, words that follow EXT prefixes or
 * sit in a delay slot, exceptions and diagnostics. The inline execute sends prefixed and slot
 * words to step_prefixed_or_slot, and calls finish_step after other words only when a bus fault or
 * a held request waits. Requests that arrive in the middle of a prefix or delayed branch are
 * parked in state and entered by finish_step once the sequence is over. A fault stops the CPU, and
 * while it is stopped no request is accepted.
 */
#include "cpu/cpu.h"

#include <utility>

#include "base/address_map.h"
#include "cpu/disassembler.h"
#include "cpu/instructions.h"
#include "cpu/opcode_table.h"
#include "diag/diag_catalogue.h"
#include "diag/text_format.h"

namespace vantle {

Cpu::Cpu(Bus& bus) : bus_(bus) {}

// The flash must be loaded before this call, since PC is read from it. Registers and SP become
// zero and the trap table base returns to 0x400.
void Cpu::reset() {
    state = CpuState{};
    // The reset vector is the first word of the flash window.
    state.pc = bus_.read32(FLASH_BASE);
}

uint32_t Cpu::general_step() {
    return step();
}

// The word runs as a delay slot, or with EXT operands held: the hardware-rule checks come first.
void Cpu::step_prefixed_or_slot(uint32_t address, uint16_t word) {
    if (!state.delay_pending) {
        // Only a warning: the word still runs afterwards.
        if (!takes_ext(word)) report_ext_incompat(address);
        run_prefixed(address, word);
        return;
    }
    // Taken before the handler runs, so the jump goes where the branch sent it whatever the slot
    // word does to the state.
    const uint32_t target = state.delay_target;
    // A refused word never runs, because the fault has already stopped the CPU.
    if (!accepts_slot_word(address, word)) return;
    opcode_table[word](*this, word);
    if (bus_.fault_latch) report_bus_fault(address);
    // A halt or slp in the slot still completes the branch, so that the wake-up returns to its target.
    if (!state.stopped) {
        state.delay_pending = false;
        state.delay_sp_kind = 0;
        state.pc = target;
    }
    finish_step(address);
}

void Cpu::run_prefixed(uint32_t address, uint16_t word) {
    opcode_table[word](*this, word);
    finish_step(address);
}

void Cpu::finish_step(uint32_t address) {
    // The fault comes first: it stops the CPU, which then keeps the held request below from being
    // entered.
    if (bus_.fault_latch) report_bus_fault(address);
    if (state.irq_pending && state.ext_count == 0 && !state.delay_pending && !state.stopped)
        enter_held_request();
}

[[gnu::cold, gnu::noinline]] bool Cpu::accepts_slot_word(uint32_t address, uint16_t word) {
    if (state.ext_count > 0) {
        fault(k_delay_slot_ext, address, [&] { return format(k_delay_slot_ext.message, address); });
        return false;
    }
    switch (delay_slot_use(word)) {
        case SlotUse::Hard: {
            fault(k_delay_slot_hard, address, [&] {
                return format(k_delay_slot_hard.message, address, disassemble(bus_, address)) +
                       std::string(k_delay_slot_hard_suffix);
            });
            return false;
        }
        case SlotUse::Soft: {
            warn(k_delay_slot_soft, address, [&] {
                return format(k_delay_slot_soft.message, address, disassemble(bus_, address)) +
                       std::string(k_delay_slot_soft_suffix);
            });
            break;
        }
        case SlotUse::Allowed: break;
    }
    // ret.d and call.d have already moved SP when their slot runs, so a slot word that writes SP
    // works on the moved value. It is reported but still accepted.
    if (state.delay_sp_kind != 0 && writes_sp(word)) {
        const char* branch = state.delay_sp_kind == 1 ? "ret.d" : "call.d";
        warn(k_delay_slot_sp_clobber, address, [&] {
            return format(k_delay_slot_sp_clobber.message, disassemble(bus_, address), branch, address);
        });
    }
    return true;
}

[[gnu::cold, gnu::noinline]] void Cpu::report_ext_incompat(uint32_t address) {
    if (sink->admit(DiagKind::Warning, k_ext_incompat.id, address)) show_ext_incompat(address);
}

[[gnu::cold, gnu::noinline]] void Cpu::show_ext_incompat(uint32_t address) {
    sink->report({DiagKind::Warning,
                  k_ext_incompat.id,
                  address,
                  format(k_ext_incompat.message, disassemble(bus_, address), address),
                  {}});
}

[[gnu::cold, gnu::noinline]] void Cpu::report_bus_fault(uint32_t address) {
    // Cleared even when nothing is reported, as a latch left set would keep nothing_held false and
    // shut out the bulk run.
    bus_.fault_latch = false;
    if (!state.stopped) fault(k_bus_fault, address, [&] { return format(k_bus_fault.message, address); });
}

void Cpu::request_interrupt(int vector, int level) {
    // A stopped CPU stays halted until reset; no request may wake it.
    if (state.stopped) return;
    // Vectors above 15 can be masked: they need IE set and a level above the current one. At level
    // 3, a request of level 3 is turned away and one of level 4 passes.
    if (vector > 15 && ((state.psr & k_psr_ie) == 0 || interrupt_level() >= level)) return;
    // An exception saves only PC and PSR, so entering now would lose the prefixes or the branch
    // target.
    if (state.ext_count > 0 || state.delay_pending) {
        state.irq_pending = true;
        state.irq_vector = vector;
        state.irq_level = level;
        return;
    }
    enter_exception(vector, level);
}

void Cpu::enter_held_request() {
    state.irq_pending = false;
    const int vector = state.irq_vector;
    const int level = state.irq_level;
    // Checked again because the instructions run since the request may have changed IE or the
    // level.
    if (vector > 15 && ((state.psr & k_psr_ie) == 0 || interrupt_level() >= level)) return;
    enter_exception(vector, level);
}

void Cpu::software_exception(int vector) {
    // Held until the slot has finished, so that the PC pushed is the branch target and not the
    // word after the slot.
    if (state.delay_pending) {
        state.irq_pending = true;
        state.irq_vector = vector;
        state.irq_level = 0;
        return;
    }
    enter_exception(vector, 0);
}

void Cpu::enter_exception(int vector, int level) {
    // Table entries are four bytes each: with the base at 0x400, vector 16 reads its handler from
    // 0x440.
    const uint32_t handler = bus_.read32(state.trap_table_base + 4 * static_cast<uint32_t>(vector));
    if (events->listening()) {
        events->tell({.kind = EventKind::exception,
                      .pc = state.pc,
                      .address = handler,
                      .value = static_cast<uint32_t>(vector)});
    }
    // Both pushes come before PC and PSR change, so the handler's return restores the old IE and
    // level.
    isa::push(*this, state.pc);
    isa::push(*this, state.psr);
    state.pc = handler;
    state.psr &= ~k_psr_ie;
    // Raising the level to that of the request keeps out others of the same or a lower level, even
    // if the handler sets IE again.
    if (vector > 15) {
        state.psr = (state.psr & ~k_psr_il_mask) | ((static_cast<uint32_t>(level) & 0xFu) << k_psr_il_shift);
    }
    // Entering an exception is what wakes the CPU from halt or slp.
    state.halted = false;
    state.halt_kind = 0;
}

void Cpu::report_fault(const char* id, uint32_t address, std::string message) {
    std::string dump(k_dump_head);
    const auto& r = state.r;
    for (int row = 0; row < 16; row += 4) {
        dump +=
            format(k_dump_row, row, r[row], row + 1, r[row + 1], row + 2, r[row + 2], row + 3, r[row + 3]);
    }
    dump += format(k_dump_tail, address, state.sp, state.psr, state.alr, state.ahr);
    sink->report({DiagKind::Fault, id, address, std::move(message), std::move(dump)});
}

}  // namespace vantle

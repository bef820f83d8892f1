/*
 * Stops the CPU, moves runs of registers to and from the stack, raises software exceptions and
 * pops saved return state. Each instruction handler first zeroes ext_count, so held EXT prefixes
 * have no effect here and do not carry over to the next instruction. Stack traffic goes through
 * push and pop, which keep SP in step.
 */
#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"
#include "diag/diag_catalogue.h"
#include "diag/text_format.h"

namespace vantle::isa {

namespace {

constexpr int k_vector_brk = 0;
constexpr int k_vector_int_base = 12;

}  // namespace

void slp(Cpu& cpu, uint16_t) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    s.halted = true;
    s.halt_kind = 2;
}

void halt(Cpu& cpu, uint16_t) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    s.halted = true;
    s.halt_kind = 1;
}

void pushn_rs(Cpu& cpu, uint16_t word) {
    cpu.state.ext_count = 0;
    // Register 0 goes last and ends at the lowest address, where popn_rd starts: rs = 2 pushes r2,
    // r1, r0.
    for (int i = static_cast<int>(low_reg(word)); i >= 0; --i)
        push(cpu, cpu.state.r[i]);
}

void popn_rd(Cpu& cpu, uint16_t word) {
    cpu.state.ext_count = 0;
    for (uint32_t i = 0; i <= low_reg(word); ++i)
        cpu.state.r[i] = pop(cpu);
}

void brk(Cpu& cpu, uint16_t) {
    cpu.state.ext_count = 0;
    cpu.software_exception(k_vector_brk);
}

void int_imm2(Cpu& cpu, uint16_t word) {
    cpu.state.ext_count = 0;
    // The two low bits of the word select vector 12 to 15.
    cpu.software_exception(k_vector_int_base + (word & 3));
}

// Pops in the reverse order of reti; the jump always has a delay slot.
void retd(Cpu& cpu, uint16_t) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t target = pop(cpu);
    s.psr = pop(cpu);
    s.delay_pending = true;
    s.delay_target = target;
    s.delay_sp_kind = 0;
}

void reti(Cpu& cpu, uint16_t) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    s.psr = pop(cpu);
    s.pc = pop(cpu);
}

namespace forms {

[[gnu::cold, gnu::noinline]] void report_jp_d_rb(Cpu& cpu, uint16_t word) {
    const uint32_t rb = low_reg(word);
    // pc is already past this two-byte instruction, so the report steps back to it.
    const uint32_t address = cpu.state.pc - 2;
    cpu.fault(k_jp_d_rb, address, [&] { return format(k_jp_d_rb.message, rb, address, rb); });
}

}  // namespace forms

}  // namespace vantle::isa

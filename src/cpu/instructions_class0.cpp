#include "cpu/instructions.h"
#include "diag/diag_catalogue.h"
#include "diag/text_format.h"

namespace vantle::isa {

namespace {

constexpr int k_vector_brk = 0;
constexpr int k_vector_int_base = 12;

// A taken branch: PC at once, or after the delay slot when d is set. sp_kind marks ret.d and call.d.
void branch(CpuState& s, uint16_t word, uint32_t target, uint8_t sp_kind) {
    if (delayed(word)) {
        s.delay_pending = true;
        s.delay_target = target;
        s.delay_sp_kind = sp_kind;
    } else {
        s.pc = target;
    }
}

// PC holds the address after the word; the target is the word's own address plus twice the displacement.
uint32_t relative_target(CpuState& s, uint16_t word) {
    return s.pc - 2 + 2 * take_branch_displacement(s, word);
}

void jump_if(Cpu& cpu, uint16_t word, Condition condition) {
    CpuState& s = cpu.state;
    const uint32_t target = relative_target(s, word);
    if (psr_condition_holds(s.psr, condition)) branch(s, word, target, 0);
}

}  // namespace

void nop(Cpu& cpu, uint16_t) {
    cpu.state.ext_count = 0;
}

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

// The return address skips the delay slot of call.d.
void call_rb(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t target = s.r[low_reg(word)];
    push(cpu, s.pc + (delayed(word) ? 2 : 0));
    branch(s, word, target, 2);
}

void ret(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    branch(s, word, pop(cpu), 1);
}

void jp_rb(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t rb = low_reg(word);
    if (delayed(word)) [[unlikely]] {
        const uint32_t address = s.pc - 2;
        cpu.fault(k_jp_d_rb, address, [&] { return format(k_jp_d_rb.message, rb, address, rb); });
        return;
    }
    s.pc = s.r[rb];
}

void jrgt_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::gt);
}

void jrge_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::ge);
}

void jrlt_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::lt);
}

void jrle_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::le);
}

void jrugt_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::ugt);
}

void jruge_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::uge);
}

void jrult_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::ult);
}

void jrule_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::ule);
}

void jreq_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::eq);
}

void jrne_disp8(Cpu& cpu, uint16_t word) {
    jump_if(cpu, word, Condition::ne);
}

void call_disp8(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t target = relative_target(s, word);
    push(cpu, s.pc + (delayed(word) ? 2 : 0));
    branch(s, word, target, 2);
}

void jp_disp8(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    branch(s, word, relative_target(s, word), 0);
}

}  // namespace vantle::isa

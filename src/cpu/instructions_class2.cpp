/*
 * Loads and stores registers at an offset from SP. Each handler fixes a width for load_sp or
 * store_sp, which take the address from sp_address before touching the bus. SP itself is only
 * read, and held EXT prefixes are used up in forming the address.
 */
#include "cpu/instructions.h"
#include "cpu/memory_access.h"

namespace vantle::isa {

namespace {

// A bare imm6 counts units of the access size; widened by EXT it counts bytes.
template <Width W>
uint32_t sp_address(CpuState& s, uint16_t word) {
    // With imm6 = 5 a word access reaches SP + 20, but after one EXT of 1 it reaches SP + 69, from
    // (1 << 6) | 5. The bare form has no prefixes to clear.
    const uint32_t displacement =
        s.ext_count == 0 ? imm6(word) * access_size(W) : take_imm6_unsigned(s, imm6(word));
    return s.sp + displacement;
}

template <Width W>
void load_sp(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t address = sp_address<W>(s, word);
    s.r[low_reg(word)] = load<W>(cpu.bus(), address);
}

template <Width W>
void store_sp(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t address = sp_address<W>(s, word);
    store<W>(cpu.bus(), address, s.r[low_reg(word)]);
}

}  // namespace

void ld_b_rd_sp_imm6(Cpu& cpu, uint16_t word) {
    load_sp<Width::Byte>(cpu, word);
}
void ld_ub_rd_sp_imm6(Cpu& cpu, uint16_t word) {
    load_sp<Width::UByte>(cpu, word);
}
void ld_h_rd_sp_imm6(Cpu& cpu, uint16_t word) {
    load_sp<Width::Half>(cpu, word);
}
void ld_uh_rd_sp_imm6(Cpu& cpu, uint16_t word) {
    load_sp<Width::UHalf>(cpu, word);
}
void ld_w_rd_sp_imm6(Cpu& cpu, uint16_t word) {
    load_sp<Width::Word>(cpu, word);
}
void ld_b_sp_imm6_rs(Cpu& cpu, uint16_t word) {
    store_sp<Width::Byte>(cpu, word);
}
void ld_h_sp_imm6_rs(Cpu& cpu, uint16_t word) {
    store_sp<Width::Half>(cpu, word);
}
void ld_w_sp_imm6_rs(Cpu& cpu, uint16_t word) {
    store_sp<Width::Word>(cpu, word);
}

}  // namespace vantle::isa

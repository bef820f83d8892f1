#include <algorithm>

#include "base/little_endian.h"
#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"
#include "cpu/memory_access.h"

namespace vantle::isa {

namespace {

// The most multiply-accumulate steps one mac step makes where the bus charges no cycles.
constexpr uint32_t k_mac_slice = 16;

uint32_t& special_register(CpuState& s, uint32_t number) {
    switch (number & 3u) {
        case 0: return s.psr;
        case 1: return s.sp;
        case 2: return s.alr;
        default: return s.ahr;
    }
}

template <typename Op>
void change_bit(Cpu& cpu, uint16_t word, Op op) {
    forms::StepContext c(cpu);
    const uint32_t address = c.s.r[high_reg(word)] + take_ext26(c);
    Bus& bus = cpu.bus();
    const uint8_t mask = static_cast<uint8_t>(1u << (word & 7u));
    bus.write8(address, op(bus.read8(address), mask));
}

void set_accumulator(CpuState& s, uint64_t value) {
    s.alr = static_cast<uint32_t>(value);
    s.ahr = static_cast<uint32_t>(value >> 32);
}

// AHR:ALR += addend. MO is set when the old high word and the addend agree in sign and the new high
// word's sign differs; it is sticky.
void accumulate(CpuState& s, uint64_t& acc, int64_t addend) {
    const uint64_t old_high_sign = acc >> 63;
    acc += static_cast<uint64_t>(addend);
    const uint64_t addend_sign = static_cast<uint64_t>(addend) >> 63;
    if (old_high_sign == addend_sign && (acc >> 63) != old_high_sign) s.psr |= k_psr_mo;
}

// The void above the flash reads all ones for free. A count large enough to wrap the address round is
// taken as staying there: following it would repeat the bus read up to 2^32 times in one instruction.
bool past_flash(const Placement& at) {
    return at.region == Region::unmapped && at.offset >= FLASH_BASE;
}

// Whether `bytes` bytes from `address` on all lie in `region`, without a break.
bool wholly_in(const Placement& at, Region region, uint64_t bytes) {
    return at.region == region && bytes <= at.extent;
}

}  // namespace

void ld_w_sd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    special_register(s, word) = s.r[high_reg(word)];
}

void ld_w_rd_ss(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    s.r[low_reg(word)] = special_register(s, word >> 4);
}

void btst_rb_imm3(Cpu& cpu, uint16_t word) {
    forms::StepContext c(cpu);
    CpuState& s = c.s;
    const uint32_t address = s.r[high_reg(word)] + take_ext26(c);
    const bool clear = ((cpu.bus().read8(address) >> (word & 7u)) & 1u) == 0;
    s.psr = (s.psr & ~k_psr_z) | (clear ? k_psr_z : 0);
}

void bclr_rb_imm3(Cpu& cpu, uint16_t word) {
    change_bit(cpu, word, [](uint8_t v, uint8_t m) { return static_cast<uint8_t>(v & ~m); });
}

void bset_rb_imm3(Cpu& cpu, uint16_t word) {
    change_bit(cpu, word, [](uint8_t v, uint8_t m) { return static_cast<uint8_t>(v | m); });
}

void bnot_rb_imm3(Cpu& cpu, uint16_t word) {
    change_bit(cpu, word, [](uint8_t v, uint8_t m) { return static_cast<uint8_t>(v ^ m); });
}

void mlt_h_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const int32_t product =
        static_cast<int16_t>(s.r[low_reg(word)]) * static_cast<int16_t>(s.r[high_reg(word)]);
    s.alr = static_cast<uint32_t>(product);
    s.ahr = product < 0 ? 0xFFFFFFFFu : 0;
}

void mltu_h_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    s.alr = (s.r[low_reg(word)] & 0xFFFFu) * (s.r[high_reg(word)] & 0xFFFFu);
    s.ahr = 0;
}

void mlt_w_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const int64_t product =
        int64_t{static_cast<int32_t>(s.r[low_reg(word)])} * static_cast<int32_t>(s.r[high_reg(word)]);
    set_accumulator(s, static_cast<uint64_t>(product));
}

void mltu_w_rd_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    set_accumulator(s, uint64_t{s.r[low_reg(word)]} * s.r[high_reg(word)]);
}

// rs counts the halfword pairs; the next two registers (modulo 16) address the two arrays.
void mac_rs(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    s.ext_count = 0;
    const uint32_t count_reg = high_reg(word);
    const uint32_t first_reg = (count_reg + 1) & 15u;
    const uint32_t second_reg = (count_reg + 2) & 15u;
    const uint32_t n = s.r[count_reg];
    if (n == 0) return;
    Bus& bus = cpu.bus();
    const uint32_t first = s.r[first_reg];
    const uint32_t second = s.r[second_reg];
    const Placement first_at = bus.locate(first);
    const Placement second_at = bus.locate(second);
    const uint64_t bytes = 2 * uint64_t{n};
    uint64_t acc = (uint64_t{s.ahr} << 32) | s.alr;
    uint32_t done = 0;
    if (wholly_in(first_at, Region::external_ram, bytes) &&
        wholly_in(second_at, Region::external_ram, bytes)) {
        // Little-endian at any address, odd ones included: the bulk path makes no bus access.
        const uint8_t* ram = bus.ext_ram().data();
        for (; done < n; ++done) {
            const auto a = static_cast<int16_t>(load16(ram + first_at.offset + 2 * done));
            const auto b = static_cast<int16_t>(load16(ram + second_at.offset + 2 * done));
            accumulate(s, acc, int32_t{a} * b);
        }
        bus.cycles += 2 * n * static_cast<uint32_t>((bus.ext_ram_wait + 1) * bus.cycle_scale);
    } else if (past_flash(first_at) && past_flash(second_at)) {
        // Every read would give 0xFFFF, and (-1) * (-1) adds 1 per pair.
        accumulate(s, acc, int64_t{n});
        done = n;
    } else {
        // A misaligned read ends the loop: the step stops the CPU with "bus_fault" anyway, and a guest
        // count of up to 2^32 would otherwise repeat the bus's report billions of times.
        const bool latched_before = bus.fault_latch;
        const uint32_t slice = std::min(n, k_mac_slice);
        while (done < slice) {
            const auto a = static_cast<int16_t>(bus.read16(first + 2 * done));
            const auto b = static_cast<int16_t>(bus.read16(second + 2 * done));
            accumulate(s, acc, int32_t{a} * b);
            ++done;
            if (bus.fault_latch && !latched_before) break;
        }
        // Reads of internal RAM and I/O cost no bus cycles, so a long count runs as repeated steps of at
        // most a slice each, the registers holding where it stands, as the chip's interruptible mac
        // does: otherwise one instruction could keep the host busy for a minute in one emulated cycle.
        if (done < n && !bus.fault_latch) s.pc -= 2;
    }
    s.r[count_reg] = n - done;
    s.r[first_reg] = first + 2 * done;
    s.r[second_reg] = second + 2 * done;
    set_accumulator(s, acc);
}

}  // namespace vantle::isa

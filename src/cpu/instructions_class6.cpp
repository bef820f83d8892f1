#include "cpu/disassembler.h"
#include "cpu/instructions.h"
#include "diag/diag_catalogue.h"
#include "diag/text_format.h"

namespace vantle::isa {

// Holds two operands; a third prefix replaces the second, as the chip keeps the first and the latest.
void ext_imm13(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t imm13 = word & 0x1FFFu;
    if (s.ext_count < 2) {
        s.ext_imm[static_cast<std::size_t>(s.ext_count)] = imm13;
        ++s.ext_count;
        return;
    }
    const uint32_t address = s.pc - 2;
    cpu.warn(k_ext_triple, address, [&] { return format(k_ext_triple.message, address); });
    s.ext_imm[1] = imm13;
}

// Lists the held prefixes before the word; the CPU stops, so the EXT state is left as it stands.
[[gnu::cold]] void undefined(Cpu& cpu, uint16_t word) {
    CpuState& s = cpu.state;
    const uint32_t address = s.pc - 2;
    cpu.fault(k_undef, address, [&] {
        std::string message;
        for (int32_t back = s.ext_count; back > 0; --back) {
            message += format(k_undef_prefix_line,
                              disassemble(cpu.bus(), address - 2 * static_cast<uint32_t>(back)));
        }
        return message + format(k_undef.message, address, word);
    });
}

}  // namespace vantle::isa

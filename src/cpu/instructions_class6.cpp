#include "cpu/disassembler.h"
#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"
#include "diag/diag_catalogue.h"
#include "diag/text_format.h"

namespace vantle::isa {

namespace forms {

[[gnu::cold, gnu::noinline]] void report_ext_triple(Cpu& cpu, uint32_t address) {
    cpu.warn(k_ext_triple, address, [&] { return format(k_ext_triple.message, address); });
}

}  // namespace forms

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

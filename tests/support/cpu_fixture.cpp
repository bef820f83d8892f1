/*
 * Assembles guest programs into a bus's memory, runs them on a CPU and compares registers and
 * memory words by name. The check method ties the parts together: it resets the CPU, loads the
 * program, writes the starting values, runs and compares. The memory helpers share one
 * bounds-checked lookup that reaches the arrays directly. A test that uses the parts by hand must
 * load before it asks for a label.
 */
#include "support/cpu_fixture.h"

#include <cstring>
#include <stdexcept>

#include "base/little_endian.h"
#include "diag/text_format.h"

namespace vantle::test {

CpuFixture::CpuFixture() {
    bus.sink = &sink;
    cpu.sink = &sink;
}

void CpuFixture::load(std::string_view source, uint32_t origin) {
    program = assemble(source, origin);
    poke(program.origin, program.bytes);
    cpu.state.pc = origin;
    cpu.state.sp = k_stack;
}

uint32_t CpuFixture::label(std::string_view name) const {
    const auto it = program.labels.find(name);
    if (it == program.labels.end()) throw std::invalid_argument(format("label: no label {}", name));
    return it->second;
}

uint64_t CpuFixture::run(int max_steps) {
    uint64_t cycles = 0;
    for (int i = 0; i < max_steps; ++i) {
        // Tested before the step, so a CPU that is already halted or stopped takes no step and
        // adds no cycles.
        if (cpu.halted() || cpu.stopped()) return cycles;
        cycles += cpu.step();
    }
    ADD_FAILURE() << "the guest program did not halt within " << max_steps << " steps";
    return cycles;
}

void CpuFixture::run_in_bulk(uint64_t cycles) {
    uint64_t counter = 0;
    cpu.run(counter, cycles);
}

// The whole span has to fit in one region: a 4-byte word that starts on the last byte of internal
// RAM throws. The mask is applied first, while the exception shows the address as given.
uint8_t* CpuFixture::memory(uint32_t address, std::size_t size) {
    const uint32_t m = address & k_address_mask;
    if (m + size <= k_iram_size) return bus.iram().data() + m;
    // The lower bound comes first because the subtraction is unsigned and would wrap for a smaller
    // address.
    if (m >= k_ext_ram && m - k_ext_ram + size <= bus.ext_ram().size())
        return bus.ext_ram().data() + (m - k_ext_ram);
    if (m >= k_flash && m - k_flash + size <= bus.flash().size()) return bus.flash().data() + (m - k_flash);
    throw std::out_of_range(format("memory: no memory at 0x{:06X}", address));
}

void CpuFixture::poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(memory(address, bytes.size()), bytes.data(), bytes.size());
}

void CpuFixture::poke32(uint32_t address, uint32_t value) {
    store32(memory(address, 4), value);
}

uint32_t CpuFixture::peek32(uint32_t address) {
    return load32(memory(address, 4));
}

uint8_t CpuFixture::peek8(uint32_t address) {
    return *memory(address, 1);
}

void CpuFixture::set_vector(int vector, uint32_t handler) {
    // With the table at 0x400, vector 20 is the word at 0x450.
    poke32(cpu.state.trap_table_base + 4 * static_cast<uint32_t>(vector), handler);
}

namespace {

uint32_t* named_register(CpuState& s, std::string_view name) {
    if (name == "sp") return &s.sp;
    if (name == "psr") return &s.psr;
    if (name == "alr") return &s.alr;
    if (name == "ahr") return &s.ahr;
    if (name == "pc") return &s.pc;
    // Two or three characters let r0 to r99 reach the number test; 16 and above then fall through
    // to null.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'r') {
        const int index = std::stoi(std::string(name.substr(1)));
        if (index >= 0 && index < 16) return &s.r[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

// "[0x1800]" gives 0x1800.
bool memory_name(std::string_view name, uint32_t& address) {
    if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
    // Base 0 reads 0x1800 as hexadecimal and 1800 as decimal.
    address = static_cast<uint32_t>(std::stoul(std::string(name.substr(1, name.size() - 2)), nullptr, 0));
    return true;
}

}  // namespace

void CpuFixture::set(std::string_view name, uint32_t value) {
    uint32_t address = 0;
    if (memory_name(name, address)) {
        poke32(address, value);
    } else if (uint32_t* reg = named_register(cpu.state, name)) {
        *reg = value;
    } else {
        throw std::invalid_argument(format("set: unknown name {}", name));
    }
}

uint32_t CpuFixture::get(std::string_view name) {
    uint32_t address = 0;
    if (memory_name(name, address)) return peek32(address);
    if (const uint32_t* reg = named_register(cpu.state, name)) return *reg;
    throw std::invalid_argument(format("get: unknown name {}", name));
}

void CpuFixture::check(const CpuCase& c, Warnings warnings) {
    SCOPED_TRACE(c.name);
    cpu.reset();
    sink.reports.clear();
    // Loading comes before the starting values because it sets PC and SP, which a case may
    // override.
    load(c.program);
    for (const auto& [name, value] : c.before)
        set(name, value);
    run();
    EXPECT_TRUE(cpu.halted());
    EXPECT_FALSE(cpu.stopped());
    EXPECT_EQ(cpu.state.ext_count, 0);
    for (const auto& [name, value] : c.after) {
        EXPECT_EQ(get(name), value) << name << " = 0x" << std::hex << get(name) << ", expected 0x" << value;
    }
    if (warnings == Warnings::None) {
        EXPECT_EQ(report_ids(), std::vector<std::string>{});
    } else {
        EXPECT_FALSE(sink.reports.empty());
    }
}

std::vector<std::string> CpuFixture::report_ids() const {
    std::vector<std::string> ids;
    for (const DiagReport& r : sink.reports)
        ids.emplace_back(r.id);
    return ids;
}

}  // namespace vantle::test

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/assembler.h"
#include "bus/bus.h"
#include "cpu/cpu.h"
#include "support/recording_sink.h"

namespace vantle::test {

// One CPU case: state before, a guest program that ends in `halt`, state after. Names are "r0"-"r15",
// "sp", "psr", "alr", "ahr", "pc", and "[0xADDRESS]" for the 32-bit word there.
struct CpuCase {
    std::string name;
    std::vector<std::pair<std::string, uint32_t>> before;
    std::string program;
    std::vector<std::pair<std::string, uint32_t>> after;
};

// Whether a CpuCase's program reports on its way to its halt.
enum class Warnings { None, Expected };

// A Bus and a Cpu running guest programs written in assembly. Both report to `sink`.
class CpuFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t k_ext_ram_size = 0x40000;
    static constexpr uint32_t k_flash_size = 0x80000;
    static constexpr uint32_t k_code = 0x800;    // internal RAM, above the vector table at 0x400
    static constexpr uint32_t k_data = 0x1800;   // internal RAM scratch area
    static constexpr uint32_t k_stack = 0x2000;  // top of internal RAM
    static constexpr uint32_t k_ext_ram = 0x100000;
    static constexpr uint32_t k_flash = 0xC00000;

    CpuFixture();

    // Assembles the source at `origin`, copies it into memory without bus cycles, sets PC to `origin`
    // and SP to k_stack.
    void load(std::string_view source, uint32_t origin = k_code);
    uint32_t label(std::string_view name) const;

    // Steps until the CPU halts or stops; returns the cycles the steps took. Fails after max_steps.
    uint64_t run(int max_steps = 100000);
    // The same through Cpu::run, the bulk loop a frame uses, for up to `cycles` cycles.
    void run_in_bulk(uint64_t cycles = 10000);

    // Memory without bus cycles or reports: internal RAM, external RAM or the flash array.
    void poke(uint32_t address, const std::vector<uint8_t>& bytes);
    void poke32(uint32_t address, uint32_t value);
    uint32_t peek32(uint32_t address);
    uint8_t peek8(uint32_t address);
    void set_vector(int vector, uint32_t handler);

    // State by name, as in CpuCase.
    void set(std::string_view name, uint32_t value);
    uint32_t get(std::string_view name);

    // Runs one case: sets `before`, loads and runs the program, then compares `after`. The program must
    // reach its halt with no EXT held and the CPU not stopped; with Warnings::None nothing may be
    // reported on the way, with Warnings::Expected something must be.
    void check(const CpuCase& c, Warnings warnings = Warnings::None);

    std::vector<std::string> report_ids() const;

    RecordingSink sink;
    Bus bus{k_ext_ram_size, k_flash_size};
    Cpu cpu{bus};
    AsmProgram program;

  private:
    uint8_t* memory(uint32_t address, std::size_t size);
};

}  // namespace vantle::test

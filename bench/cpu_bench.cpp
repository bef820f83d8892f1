#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/assembler.h"
#include "bus/bus.h"
#include "cpu/cpu.h"

namespace vantle {
namespace {

constexpr uint32_t k_ext_ram_size = 0x40000;
constexpr uint32_t k_flash_size = 0x80000;
constexpr int32_t k_reset_wait = 7;  // the bus control unit's wait states after a machine reset
constexpr uint64_t k_cycles_per_iteration = 4096;

// The frame benchmark's arithmetic, logic and shift loop, on its own.
std::string alu_loop() {
    std::ifstream file(VANTLE_SOURCE_DIR "/bench/guests/alu_internal_ram.s");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Read, change and write back every word of a 16 KiB external-RAM buffer.
constexpr const char* k_load_store_loop =
    "start: li %r1, 0x100000\n"
    "li %r2, 4096\n"
    "loop: ld.w %r3, [%r1]\n"
    "add %r3, 1\n"
    "ld.w [%r1]+, %r3\n"
    "sub %r2, 1\n"
    "jrne loop\n"
    "jp start\n";

void place(Bus& bus, const AsmProgram& program) {
    const uint32_t m = program.origin & k_address_mask;
    uint8_t* target = m >= FLASH_BASE ? bus.flash().data() + (m - FLASH_BASE) : bus.iram().data() + m;
    std::memcpy(target, program.bytes.data(), program.bytes.size());
}

// The two ways to run the CPU: one step at a time, and `run` over a span of cycles as the frame loop does.
enum class Drive { step, run };

// One iteration runs the guest for the same span of cycles either way; the step loop is what `run`
// promises to match. Kept out of line so that callgrind can count it alone:
// --toggle-collect='*run_cycles*'.
[[gnu::noinline]] uint64_t run_cycles(Cpu& cpu, Drive drive, uint64_t span) {
    uint64_t cycles = 0;
    if (drive == Drive::run) {
        cpu.run(cycles, span);
    } else {
        while (cycles < span)
            cycles += cpu.step();
    }
    return cycles;
}

void run_guest(benchmark::State& state, Drive drive, const std::string& source, uint32_t origin) {
    Bus bus(k_ext_ram_size, k_flash_size);
    bus.ext_ram_wait = k_reset_wait;
    bus.flash_wait = k_reset_wait;
    Cpu cpu(bus);
    place(bus, assemble(source, origin));
    cpu.state.pc = origin;
    uint64_t cycles = 0;
    for (auto _ : state)
        cycles += run_cycles(cpu, drive, k_cycles_per_iteration);
    if (cpu.stopped()) state.SkipWithError("the guest program faulted");
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void BM_CpuStep(benchmark::State& state, const std::string& source, uint32_t origin) {
    run_guest(state, Drive::step, source, origin);
}
void BM_CpuRun(benchmark::State& state, const std::string& source, uint32_t origin) {
    run_guest(state, Drive::run, source, origin);
}

BENCHMARK_CAPTURE(BM_CpuStep, AluInternalRam, alu_loop(), 0x800);
BENCHMARK_CAPTURE(BM_CpuStep, AluFlash, alu_loop(), 0xC00100);
BENCHMARK_CAPTURE(BM_CpuStep, LoadStoreExternalRam, k_load_store_loop, 0x800);
BENCHMARK_CAPTURE(BM_CpuRun, AluInternalRam, alu_loop(), 0x800);
BENCHMARK_CAPTURE(BM_CpuRun, AluFlash, alu_loop(), 0xC00100);
BENCHMARK_CAPTURE(BM_CpuRun, LoadStoreExternalRam, k_load_store_loop, 0x800);

}  // namespace
}  // namespace vantle

BENCHMARK_MAIN();

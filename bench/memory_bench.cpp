// What a loaded machine costs its host in resident memory: a 512 KiB image is loaded and run for a
// frame, and the growth of the process's resident set is printed. Guest memories, the flash, the save
// image and the I/O register table are all in the figure.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "machine/machine.h"

namespace vantle {
namespace {

// VmRSS of /proc/self/status, in KiB; 0 when it cannot be read.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

void BM_MemoryLoadedMachine(benchmark::State& bench) {
    PfiLayout layout;
    layout.flash_size = 0x80000;
    const std::vector<uint8_t> image = build_pfi(assemble("idle: halt\n jp idle\n", 0xC00100), layout);
    long added_kib = 0;
    for (auto _ : bench) {
        const long before = resident_kib();
        {
            const std::unique_ptr<Machine> machine = Machine::load(image.data(), image.size());
            if (!machine) {
                bench.SkipWithError("the image did not load");
                return;
            }
            const std::vector<uint8_t> save = machine->save_image();
            machine->run_frame({});
            added_kib = resident_kib() - before;
        }
    }
    bench.counters["added_KiB"] = static_cast<double>(added_kib);
}
// One iteration: the first load is the one a front end's process pays for.
BENCHMARK(BM_MemoryLoadedMachine)->Iterations(1);

}  // namespace
}  // namespace vantle

BENCHMARK_MAIN();

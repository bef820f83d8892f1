// What a loaded machine costs its host in resident memory: a 512 KiB image is loaded and run for a
// frame, and the growth of the process's resident set is printed. Guest memories, the flash, the save
// image and the I/O register table are all in the figure.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "core/core_state.h"
#include "core/frame_loop.h"
#include "core/machine_loader.h"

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
    const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
    long added_kib = 0;
    for (auto _ : bench) {
        const long before = resident_kib();
        {
            CoreState state;
            FrameLoop loop;
            if (!load_machine(state, &info)) {
                bench.SkipWithError("the image did not load");
                return;
            }
            loop.run(state);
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

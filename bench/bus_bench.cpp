#include <benchmark/benchmark.h>

#include <cstdint>

#include "bus/bus.h"
#include "flash/sst39vf.h"

namespace {

using vantle::Bus;

// Each loop walks a small window of halfword or word addresses, as a guest's straight-line code would.
template <typename Access>
void run(benchmark::State& state, Bus& bus, uint32_t base, uint32_t window_mask, Access access) {
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(access(bus, base + (i & window_mask)));
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}

void fetch16_flash(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    bus.install_flash(vantle::Sst39vf::for_flash_size(0x80000));
    run(state, bus, 0xC00000, 0xFFC, [](Bus& b, uint32_t a) { return b.fetch16(a); });
}

void read16_flash(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    bus.install_flash(vantle::Sst39vf::for_flash_size(0x80000));
    run(state, bus, 0xC00000, 0xFFC, [](Bus& b, uint32_t a) { return b.read16(a); });
}

void fetch16_iram(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    run(state, bus, 0x000000, 0xFFC, [](Bus& b, uint32_t a) { return b.fetch16(a); });
}

void read32_ext_ram(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    run(state, bus, 0x100000, 0xFFC, [](Bus& b, uint32_t a) { return b.read32(a); });
}

void io_read16(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    uint16_t reg = 0x1234;
    bus.register_io(0x040140, {[&reg](uint32_t) { return reg; }, {}, {}});
    run(state, bus, 0x040140, 0, [](Bus& b, uint32_t a) { return b.read16(a); });
}

}  // namespace

BENCHMARK(fetch16_flash);
BENCHMARK(read16_flash);
BENCHMARK(fetch16_iram);
BENCHMARK(read32_ext_ram);
BENCHMARK(io_read16);

BENCHMARK_MAIN();

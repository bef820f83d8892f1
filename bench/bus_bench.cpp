/*
 * Times single Bus accesses by address region, so that fetch and read paths can be compared. Each
 * benchmark builds its own Bus, adds the flash or register it needs, and passes a base, a mask and
 * a lambda to the shared loop, which counts one item per access.
 */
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
        // With mask 0xFFC the offset runs 0, 4, up to 0xFFC, then 0x1000 masks back to 0: 1024
        // addresses, word-aligned even for halfword accesses.
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BusFetch16Flash(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    bus.install_flash(vantle::Sst39vf::for_flash_size(0x80000));
    run(state, bus, 0xC00000, 0xFFC, [](Bus& b, uint32_t a) { return b.fetch16(a); });
}

void BM_BusRead16Flash(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    bus.install_flash(vantle::Sst39vf::for_flash_size(0x80000));
    run(state, bus, 0xC00000, 0xFFC, [](Bus& b, uint32_t a) { return b.read16(a); });
}

void BM_BusFetch16InternalRam(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    run(state, bus, 0x000000, 0xFFC, [](Bus& b, uint32_t a) { return b.fetch16(a); });
}

void BM_BusRead32ExternalRam(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    run(state, bus, 0x100000, 0xFFC, [](Bus& b, uint32_t a) { return b.read32(a); });
}

void BM_BusRead16Io(benchmark::State& state) {
    Bus bus(0x40000, 0x80000);
    uint16_t reg = 0x1234;
    // The handler holds `reg` by reference, so `reg` must outlive the reads.
    bus.register_io(0x040140, {[&reg] { return reg; }, {}});
    // Mask 0 pins every access to this one register.
    run(state, bus, 0x040140, 0, [](Bus& b, uint32_t a) { return b.read16(a); });
}

}  // namespace

BENCHMARK(BM_BusFetch16Flash);
BENCHMARK(BM_BusRead16Flash);
BENCHMARK(BM_BusFetch16InternalRam);
BENCHMARK(BM_BusRead32ExternalRam);
BENCHMARK(BM_BusRead16Io);

BENCHMARK_MAIN();

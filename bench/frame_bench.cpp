// Whole host frames, as the core runs them: the machine's frame, then the picture, the sound and the
// save image taken from it.

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "machine/machine.h"

namespace vantle {
namespace {

// The guests are assembly files, so that scripts/count-instructions can run the very same ones.
std::string guest_files(std::initializer_list<const char*> paths) {
    std::string source;
    for (const char* path : paths) {
        std::ifstream file(std::string(VANTLE_SOURCE_DIR "/") + path);
        source.append(std::istreambuf_iterator<char>(file), {});
        source += '\n';
    }
    return source;
}

struct Guest {
    std::unique_ptr<Machine> machine;
    std::vector<uint8_t> save;
    LcdLevels picture{};
    std::array<int16_t, 534> samples{};

    void run_frame() {
        machine->run_frame({});
        machine->take_picture(picture);
        machine->take_samples(samples.data(), samples.size());
        machine->refresh_save_image(save);
    }
};

// Loaded once, on first use, and kept running across the calls Google Benchmark makes.
Guest& guest(const std::string& source, uint32_t flash_size) {
    static std::map<std::pair<std::string, uint32_t>, std::unique_ptr<Guest>> guests;
    std::unique_ptr<Guest>& slot = guests[{source, flash_size}];
    if (slot) return *slot;
    slot = std::make_unique<Guest>();
    PfiLayout layout;
    layout.flash_size = flash_size;
    const std::vector<uint8_t> image = build_pfi(assemble(source, 0xC00100), layout);
    slot->machine = Machine::load(image.data(), image.size());
    if (slot->machine) slot->save = slot->machine->save_image();
    return *slot;
}

void run_frames(benchmark::State& bench, const std::string& source, uint32_t flash_size = 0x80000) {
    Guest& g = guest(source, flash_size);
    if (!g.machine) {
        bench.SkipWithError("the guest image did not load");
        return;
    }
    for (auto _ : bench)
        g.run_frame();
    const auto frames = static_cast<double>(bench.iterations());
    bench.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    bench.counters["times_real_time"] =
        benchmark::Counter(frames / k_frames_per_second, benchmark::Counter::kIsRate);
}

void BM_FrameCpuBound(benchmark::State& bench) {
    run_frames(bench, guest_files({"bench/guests/cpu_bound.s"}));
}
BENCHMARK(BM_FrameCpuBound)->Unit(benchmark::kMillisecond);

void BM_FrameAluInternalRam(benchmark::State& bench) {
    run_frames(bench,
               guest_files({"bench/guests/copy_to_internal_ram.s", "bench/guests/alu_internal_ram.s"}));
}
BENCHMARK(BM_FrameAluInternalRam)->Unit(benchmark::kMillisecond);

void BM_FramePrefixedInternalRam(benchmark::State& bench) {
    run_frames(bench,
               guest_files({"bench/guests/copy_to_internal_ram.s", "bench/guests/prefixed_internal_ram.s"}));
}
BENCHMARK(BM_FramePrefixedInternalRam)->Unit(benchmark::kMillisecond);

void BM_FrameCpuBoundFourTimers(benchmark::State& bench) {
    run_frames(bench, guest_files({"bench/guests/four_timers.s", "bench/guests/cpu_bound.s"}));
}
BENCHMARK(BM_FrameCpuBoundFourTimers)->Unit(benchmark::kMillisecond);

// The demo game, as it waits for a serve: a picture and a sound block every tick.
void BM_FrameDemo(benchmark::State& bench) {
    run_frames(bench, guest_files({"examples/demo.s", "examples/sst39vf.s"}));
}
BENCHMARK(BM_FrameDemo)->Unit(benchmark::kMillisecond);

// Guests whose loop raises the same warning on every pass, each beside the same loop without the slip:
// repeats are only counted. The delay-slot pair shows what counting costs beside the general step that
// holds a slot; the EXT slips, a prefix before a word that takes none and a third prefix, are counted
// inside the fetch-window loop.
void BM_FrameWarningInLoop(benchmark::State& bench, const char* guest) {
    run_frames(bench, guest_files({guest}));
}
BENCHMARK_CAPTURE(BM_FrameWarningInLoop, slot_slip, "bench/guests/slot_slip_loop.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWarningInLoop, slot_clean, "bench/guests/slot_loop.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWarningInLoop, ext_slip, "bench/guests/ext_slip_loop.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWarningInLoop, ext_clean, "bench/guests/ext_loop.s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWarningInLoop, ext_triple, "bench/guests/ext_triple_loop.s")
    ->Unit(benchmark::kMillisecond);

// Guests that lean on a device in a loop, at 48 MHz with no flash wait states, each to be read beside
// the ALU loop under the same setting (`alu`).
void BM_FrameDeviceLoop(benchmark::State& bench, const char* loop) {
    run_frames(bench, guest_files({"bench/guests/fast_clock.s", loop}));
}
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, alu, "bench/guests/fast_alu.s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, poll_seconds, "bench/guests/poll_seconds.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, hold_commit, "bench/guests/hold_commit.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, interrupt_flags, "bench/guests/interrupt_flags.s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, poll_keys, "bench/guests/poll_keys.s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameDeviceLoop, erase_block, "bench/guests/erase_block.s")
    ->Unit(benchmark::kMillisecond);

// The whole 2 MiB flash erased in a loop, from internal RAM.
void BM_FrameChipEraseLoop(benchmark::State& bench) {
    run_frames(bench, guest_files({"bench/guests/copy_to_internal_ram.s", "bench/guests/erase_chip.s"}),
               0x200000);
}
BENCHMARK(BM_FrameChipEraseLoop)->Unit(benchmark::kMillisecond);

// A debugger's snapshot of the demo's machine, taken and restored, beside the frame it would keep one
// every few of; `bytes` is what one snapshot holds.
void BM_Snapshot(benchmark::State& bench, bool restore) {
    Guest& g = guest(guest_files({"examples/demo.s", "examples/sst39vf.s"}), 0x80000);
    if (!g.machine) {
        bench.SkipWithError("the guest image did not load");
        return;
    }
    g.run_frame();
    const Machine::Snapshot kept = g.machine->snapshot();
    for (auto _ : bench) {
        if (restore)
            benchmark::DoNotOptimize(g.machine->restore(kept));
        else
            benchmark::DoNotOptimize(g.machine->snapshot());
    }
    bench.counters["bytes"] = static_cast<double>(kept.iram.size() + kept.ext_ram.size() +
                                                  kept.flash.array.size() + sizeof(Machine::Snapshot));
}
BENCHMARK_CAPTURE(BM_Snapshot, take, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Snapshot, restore, true)->Unit(benchmark::kMicrosecond);

void BM_FrameIdle(benchmark::State& bench) {
    run_frames(bench, guest_files({"bench/guests/idle.s"}));
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantle

BENCHMARK_MAIN();

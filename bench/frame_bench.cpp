// Whole host frames, as retro_run runs them: the schedule, the picture and the audio hand-over.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "core/core_state.h"
#include "core/frame_loop.h"
#include "core/machine_loader.h"

namespace vantle {
namespace {

// Never halts: arithmetic, internal-RAM loads and stores and a counted branch, all frame long.
constexpr const char* k_busy = R"(
start:  li      %r0, 0x2000
        ld.w    %sp, %r0
        li      %r1, 0x1000
outer:  li      %r2, 1000
loop:   ld.w    %r3, [%r1]
        add     %r3, %r2
        xor     %r4, %r3
        sll     %r4, 1
        ld.w    [%r1], %r4
        sub     %r2, 1
        jrne    loop
        jp      outer
)";

// Halts at once with interrupts off: nothing ever wakes it.
constexpr const char* k_idle = R"(
start:  halt
        jp      start
)";

void discard_video(const void*, unsigned, unsigned, std::size_t) {}
std::size_t discard_audio(const int16_t*, std::size_t frames) {
    return frames;
}

struct Guest {
    CoreState state;
    FrameLoop loop;
    bool loaded = false;
};

// Loaded once, on first use, and kept running across the calls Google Benchmark makes.
Guest& guest(const char* source) {
    static std::map<const char*, std::unique_ptr<Guest>> guests;
    std::unique_ptr<Guest>& slot = guests[source];
    if (slot) return *slot;
    slot = std::make_unique<Guest>();
    const std::vector<uint8_t> image = build_pfi(assemble(source, 0xC00100), {});
    const retro_game_info info{nullptr, image.data(), image.size(), nullptr};
    slot->loaded = load_machine(slot->state, &info);
    slot->state.video_cb = &discard_video;
    slot->state.audio_batch_cb = &discard_audio;
    return *slot;
}

void run_frames(benchmark::State& bench, const char* source) {
    Guest& g = guest(source);
    if (!g.loaded) {
        bench.SkipWithError("the guest image did not load");
        return;
    }
    for (auto _ : bench)
        g.loop.run(g.state);
    const auto frames = static_cast<double>(bench.iterations());
    bench.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    bench.counters["times_real_time"] =
        benchmark::Counter(frames / k_frames_per_second, benchmark::Counter::kIsRate);
}

void BM_FrameCpuBound(benchmark::State& bench) {
    run_frames(bench, k_busy);
}
BENCHMARK(BM_FrameCpuBound)->Unit(benchmark::kMillisecond);

void BM_FrameIdle(benchmark::State& bench) {
    run_frames(bench, k_idle);
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantle

BENCHMARK_MAIN();

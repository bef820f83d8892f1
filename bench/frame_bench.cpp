// Whole host frames, as retro_run runs them: the schedule, the picture and the audio hand-over.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "core/core_state.h"
#include "core/frame_loop.h"
#include "core/machine_loader.h"

namespace vantle {
namespace {

// Never halts: arithmetic, internal-RAM loads and stores and a counted branch, all frame long.
constexpr const char* k_busy_loop = R"(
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

// Copies an arithmetic, logic and shift loop into internal RAM and runs it there: every instruction
// costs one cycle, so a frame runs exactly as many instructions as it has cycles.
constexpr const char* k_alu_internal_ram = R"(
        li      %r1, body
        li      %r2, 0x800
        li      %r3, body_end - body
copy:   ld.uh   %r4, [%r1]+
        ld.h    [%r2]+, %r4
        sub     %r3, 2
        jrne    copy
        li      %r5, 0x800
        jp      %r5
body:   li      %r2, 1000000
loop:   add     %r1, %r3
        xor     %r4, %r1
        sll     %r4, 1
        or      %r5, %r4
        srl     %r5, 2
        and     %r6, %r5
        adc     %r7, %r1
        sub     %r2, 1
        jrne    loop
        jp      body
body_end:
)";

// Compiled code's other habits, run from internal RAM: constants loaded with EXT prefixes, arithmetic and
// loads widened by them, and a device register read, all frame long.
constexpr const char* k_prefixed_internal_ram = R"(
        li      %r1, body
        li      %r2, 0x800
        li      %r3, body_end - body
copy:   ld.uh   %r4, [%r1]+
        ld.h    [%r2]+, %r4
        sub     %r3, 2
        jrne    copy
        li      %r5, 0x800
        jp      %r5
body:   li      %r6, 0x12345
        add     %r10, %r6
        li      %r1, 0x1000
        ext     3
        add     %r2, 5
        li      %r7, 0x040140
        ld.b    %r8, [%r7]
        ext     4
        ld.w    %r9, [%r1]
        sub     %r3, 1
        jp      body
body_end:
)";

// Sets four timers running and interrupting, as a game's music, sound and pacing keep them: 8-bit timer
// 0 every 64,000 cycles and 1 every 1,024; 16-bit timer 0 every 24,000 and 1 with both compares every
// 3,000. The handlers acknowledge and return; the busy loop follows at `busy`.
constexpr const char* k_four_timers = R"(
        li      %r1, ack
        li      %r0, 0x4D0              ; vectors 52 and 53: 8-bit timers 0 and 1
        ld.w    [%r0], %r1
        li      %r0, 0x4D4
        ld.w    [%r0], %r1
        li      %r0, 0x478              ; vector 30: 16-bit timer 0 compare B
        ld.w    [%r0], %r1
        li      %r0, 0x488              ; vectors 34 and 35: 16-bit timer 1 compares B and A
        ld.w    [%r0], %r1
        li      %r0, 0x48C
        ld.w    [%r0], %r1
        li      %r0, 0x04029F           ; a written 1 clears a factor flag
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x04014D           ; 8-bit timer 0 / 256, timer 1 / 32
        li      %r1, 0x8F
        ld.b    [%r0], %r1
        li      %r0, 0x040147           ; 16-bit timer 0 / 16
        ld.w    %r1, 0x0B
        ld.b    [%r0], %r1
        li      %r0, 0x040148           ; 16-bit timer 1 / 1
        ld.w    %r1, 0x08
        ld.b    [%r0], %r1
        li      %r0, 0x040161
        li      %r1, 249
        ld.b    [%r0], %r1
        li      %r0, 0x040165
        li      %r1, 31
        ld.b    [%r0], %r1
        li      %r0, 0x048182
        li      %r1, 1499
        ld.h    [%r0], %r1
        li      %r0, 0x048188
        li      %r1, 1500
        ld.h    [%r0], %r1
        li      %r0, 0x04818A
        li      %r1, 2999
        ld.h    [%r0], %r1
        li      %r0, 0x040266           ; every source at level 1, enabled
        li      %r1, 0x11
        ld.b    [%r0], %r1
        li      %r0, 0x040269
        ld.b    [%r0], %r1
        li      %r0, 0x040272
        li      %r1, 0xC4
        ld.b    [%r0], %r1
        li      %r0, 0x040275
        ld.w    %r1, 3
        ld.b    [%r0], %r1
        ld.w    %r1, 2                  ; preset the 8-bit timers, then run them
        li      %r0, 0x040160
        ld.b    [%r0], %r1
        li      %r0, 0x040164
        ld.b    [%r0], %r1
        ld.w    %r1, 1
        li      %r0, 0x040160
        ld.b    [%r0], %r1
        li      %r0, 0x040164
        ld.b    [%r0], %r1
        ld.w    %r1, 3                  ; preset and run the 16-bit timers
        li      %r0, 0x048186
        ld.b    [%r0], %r1
        li      %r0, 0x04818E
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
        jp      busy
ack:    li      %r14, 0x040282          ; acknowledge whatever is pending
        li      %r13, 0xFF
        ld.b    [%r14], %r13
        li      %r14, 0x040285
        ld.b    [%r14], %r13
        reti
)";

// Halts at once with interrupts off: nothing ever wakes it.
constexpr const char* k_idle = R"(
idle:   halt
        jp      idle
)";

// Every guest starts with a stack at the top of internal RAM.
std::string guest_source(std::string_view body, std::string_view tail = "") {
    std::string source = "start: li %r0, 0x2000\n ld.w %sp, %r0\n";
    source += body;
    source += tail;
    return source;
}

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
Guest& guest(const std::string& source) {
    static std::map<std::string, std::unique_ptr<Guest>> guests;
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

void run_frames(benchmark::State& bench, const std::string& source) {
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
    run_frames(bench, guest_source(k_busy_loop));
}
BENCHMARK(BM_FrameCpuBound)->Unit(benchmark::kMillisecond);

void BM_FrameAluInternalRam(benchmark::State& bench) {
    run_frames(bench, guest_source(k_alu_internal_ram));
}
BENCHMARK(BM_FrameAluInternalRam)->Unit(benchmark::kMillisecond);

void BM_FramePrefixedInternalRam(benchmark::State& bench) {
    run_frames(bench, guest_source(k_prefixed_internal_ram));
}
BENCHMARK(BM_FramePrefixedInternalRam)->Unit(benchmark::kMillisecond);

void BM_FrameCpuBoundFourTimers(benchmark::State& bench) {
    run_frames(bench, guest_source(k_four_timers, std::string("busy:") + k_busy_loop));
}
BENCHMARK(BM_FrameCpuBoundFourTimers)->Unit(benchmark::kMillisecond);

// The demo game, as it waits for a serve: a picture and a sound block every tick.
void BM_FrameDemo(benchmark::State& bench) {
    const auto source_file = [](const char* name) {
        std::ifstream file(std::string(VANTLE_SOURCE_DIR "/examples/") + name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    run_frames(bench, source_file("demo.s") + source_file("sst39vf.s"));
}
BENCHMARK(BM_FrameDemo)->Unit(benchmark::kMillisecond);

void BM_FrameIdle(benchmark::State& bench) {
    run_frames(bench, guest_source(k_idle));
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantle

BENCHMARK_MAIN();

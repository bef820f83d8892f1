// vantle-soak: loads a libretro core with the platform's loader and, cycle after cycle, loads a game (the
// demo, then a random image), runs a few frames with random buttons, sometimes resets it or hands it a save
// file, and unloads it, restarting the core now and then. It fails when a load goes other than expected or
// when the resident memory grows past a bound after the warm-up.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/core_library.h"
#include "host/front_end.h"
#include "host/host_files.h"
#include "soak_images.h"
#include "soak_options.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTLE_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_SOAK_ASAN 1
#endif
#endif
#ifdef VANTLE_SOAK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace vantle {
namespace {

constexpr uint64_t k_cycles_per_restart = 25;  // retro_deinit and retro_init after this many cycles
constexpr uint64_t k_most_warm_up_cycles = 100;
constexpr uint64_t k_most_frames = 4;
constexpr uint64_t k_kib_per_mib = 1024;
// Each reading first has the allocator return its free pages, so what remains is live memory and the
// pages live blocks pin; that varies by about 0.1 MiB from run to run. The bound leaves room for two of
// the 2 MiB transparent huge pages some kernels back the heap with, and still trips on a leaked machine
// (1.6 MiB for the demo) within three loads or on 1 KiB a cycle within about 4000.
constexpr uint64_t k_growth_bound_kib = 4 * k_kib_per_mib;
#ifdef VANTLE_SOAK_ASAN
// AddressSanitizer quarantines freed memory, up to 256 MiB, so the resident size says nothing there;
// its leak check at exit stands in.
constexpr bool k_bound_checked = false;
#else
constexpr bool k_bound_checked = true;
#endif

// The resident size of live memory: glibc keeps freed pages otherwise.
uint64_t resident_kib() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
    }
    throw std::runtime_error("cannot read VmRSS from /proc/self/status");
}

double mib(uint64_t kib) {
    return static_cast<double>(kib) / k_kib_per_mib;
}

// Sends standard error to /dev/null while alive: thousands of random images make the core print a load
// line and fault reports by the thousand. The sanitizers keep reporting to the real standard error.
class MutedStderr {
  public:
    MutedStderr() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved_ = null < 0 ? -1 : dup(STDERR_FILENO);
        if (saved_ >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
#ifdef VANTLE_SOAK_ASAN
        if (saved_ >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_)));
#endif
    }
    ~MutedStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
#ifdef VANTLE_SOAK_ASAN
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
        close(saved_);
    }
    MutedStderr(const MutedStderr&) = delete;
    MutedStderr& operator=(const MutedStderr&) = delete;

  private:
    int saved_ = -1;
};

struct Tally {
    uint64_t frames = 0;
    uint64_t refused = 0;  // loads that failed as expected
    uint64_t resets = 0;
    uint64_t restarts = 0;
};

class Soak {
  public:
    Soak(CoreLibrary& core, FrontEnd& front_end, std::vector<uint8_t> demo, uint64_t seed)
        : core_(core), front_end_(front_end), demo_(std::move(demo)), demo_save_(demo_), random_(seed) {}

    void start_core() {
        front_end_.connect_environment(core_);
        core_.init();
        front_end_.connect_av(core_);
    }

    void restart_core() {
        core_.deinit();
        start_core();
        ++tally_.restarts;
    }

    void run_cycle(uint64_t cycle);
    const Tally& tally() const { return tally_; }

  private:
    SoakImage next_image(uint64_t cycle);
    std::vector<uint8_t> save_for(const SoakImage& image, bool demo);

    CoreLibrary& core_;
    FrontEnd& front_end_;
    const std::vector<uint8_t> demo_;
    std::vector<uint8_t> demo_save_;  // the demo's save RAM as the last demo cycle left it
    SoakRandom random_;
    Tally tally_;
};

// The demo and random images take turns; a quarter of the random turns bring an image the core must
// refuse. The first random image is the largest, so the warm-up has seen the biggest machine.
SoakImage Soak::next_image(uint64_t cycle) {
    if (cycle % 2 == 0) return {demo_, true, "the demo"};
    if (cycle == 1) return largest_image(random_);
    return random_.one_in(4) ? refused_image(random_) : random_image(random_);
}

// The demo gets back what it saved last time, as RetroArch hands back a .srm file; a random image gets
// itself with a few bytes changed, so its save passes the header check and replaces the flash.
std::vector<uint8_t> Soak::save_for(const SoakImage& image, bool demo) {
    return demo ? demo_save_ : changed_save(image, random_);
}

void Soak::run_cycle(uint64_t cycle) {
    const bool demo = cycle % 2 == 0;
    const SoakImage image = next_image(cycle);
    const retro_game_info game{nullptr, image.bytes.data(), image.bytes.size(), nullptr};
    const bool loaded = core_.load_game(&game);
    if (loaded != image.loads) {
        throw std::runtime_error("cycle " + std::to_string(cycle + 1) + ": the core " +
                                 (loaded ? "accepted " : "refused ") + image.what);
    }
    if (!loaded) {
        ++tally_.refused;
        return;
    }
    if (random_.one_in(4) && !fill_save_ram(core_, save_for(image, demo))) {
        throw std::runtime_error("cycle " + std::to_string(cycle + 1) + ": the core has no save RAM after " +
                                 image.what + " loaded");
    }
    const uint64_t frames = 1 + random_.below(k_most_frames);
    const uint64_t reset_before = random_.one_in(8) ? random_.below(frames) : frames;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        if (frame == reset_before) {
            core_.reset();
            ++tally_.resets;
        }
        front_end_.hold(static_cast<uint32_t>(random_.below(1u << 16)));
        core_.run();
        ++tally_.frames;
    }
    if (demo) demo_save_ = copy_save_ram(core_);
    core_.unload_game();
}

int soak(const SoakOptions& options) {
    std::vector<uint8_t> demo =
        read_file(options.demo.empty() ? beside_executable("examples/demo.pfi") : options.demo);
    FrontEnd front_end({}, {});
    CoreLibrary core(options.core.empty() ? built_core() : options.core);
    Soak soak(core, front_end, std::move(demo), options.seed);

    const uint64_t warm_up = std::min(options.cycles / 4, k_most_warm_up_cycles);
    const auto start = std::chrono::steady_clock::now();
    uint64_t rss_start = warm_up == 0 ? resident_kib() : 0;
    uint64_t rss_end = 0;
    soak.start_core();
    try {
        std::optional<MutedStderr> muted;
        if (!options.verbose) muted.emplace();
        for (uint64_t cycle = 0; cycle < options.cycles; ++cycle) {
            if (cycle > 0 && cycle % k_cycles_per_restart == 0) soak.restart_core();
            soak.run_cycle(cycle);
            if (cycle + 1 == warm_up) rss_start = resident_kib();
        }
        rss_end = resident_kib();
    } catch (...) {
        core.deinit();
        throw;
    }
    core.deinit();
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;

    const Tally& tally = soak.tally();
    const double growth = mib(rss_end) - mib(rss_start);
    const std::string bound = k_bound_checked
                                  ? "bound " + std::to_string(k_growth_bound_kib / k_kib_per_mib) + " MiB"
                                  : "bound not checked under AddressSanitizer";
    std::printf(
        "cycles %llu, frames %llu, loads failed as expected %llu, resets %llu, restarts %llu, "
        "RSS %.1f MiB after %llu warm-up cycles, %.1f MiB at the end (%+.1f MiB, %s), host %.1f s\n",
        static_cast<unsigned long long>(options.cycles), static_cast<unsigned long long>(tally.frames),
        static_cast<unsigned long long>(tally.refused), static_cast<unsigned long long>(tally.resets),
        static_cast<unsigned long long>(tally.restarts), mib(rss_start),
        static_cast<unsigned long long>(warm_up), mib(rss_end), growth, bound.c_str(), host.count());
    std::fflush(stdout);
    if (k_bound_checked && rss_end > rss_start + k_growth_bound_kib) {
        std::fprintf(stderr,
                     "vantle-soak: the resident memory grew by %.1f MiB after the warm-up, more than the "
                     "%.0f MiB bound: something is kept for every cycle\n",
                     growth, mib(k_growth_bound_kib));
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace vantle

int main(int argc, char** argv) {
    return vantle::tool_main("vantle-soak", vantle::k_soak_usage, argc, argv, vantle::parse_soak_options,
                             vantle::soak);
}

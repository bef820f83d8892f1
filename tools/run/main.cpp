// vantle-run: loads a libretro core with the platform's loader and runs a PFI image for a number of frames,
// as a front end does, leaving the last picture, the audio and the save RAM in files. The workbench's
// options (symbols, trace, profile, the test runner) run the machine itself instead.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/core_library.h"
#include "host/front_end.h"
#include "host/host_files.h"
#include "host/png_file.h"
#include "host/save_file.h"
#include "host/stop_signal.h"
#include "host/wav_file.h"
#include "machine/save_rule.h"
#include "run_options.h"
#include "workbench/handheld.h"
#include "workbench_run.h"

namespace vantle {
namespace {

// The save file into the core's save RAM, by the machine's rule for what the core will use.
void load_save_ram(CoreLibrary& core, const std::string& path, const std::vector<uint8_t>& image) {
    // A missing file is the ordinary first run with --save, so it passes without a message.
    if (path.empty() || !std::filesystem::exists(path)) return;
    const std::size_t size = core.get_memory_size(k_memory_save_ram);
    if (size == 0 || core.get_memory_data(k_memory_save_ram) == nullptr) {
        std::fprintf(stderr, "vantle-run: the core has no save RAM; %s not loaded\n", path.c_str());
        return;
    }
    const std::optional<std::vector<uint8_t>> save =
        read_save_file("vantle-run", path, size, [&](const std::vector<uint8_t>& bytes) {
            return save_refusal(bytes.data(), bytes.size(), image.data(), image.size());
        });
    // A refused save still comes back as bytes and is handed to the core; only a missing or empty
    // file leaves the save RAM untouched.
    if (save) fill_save_ram(core, *save);
}

// Runs in a fixed order: check the paths, start the core, run the frames, copy the save RAM, shut
// the core down, then write the files. Anything that can be refused is refused before the first
// frame.
int run(const RunOptions& options) {
    check_run_paths(options);
    // Comes before the branch, so that a run on the machine has the handlers as well.
    catch_stop_signals();
    if (options.workbench()) return run_on_machine(options);
    const std::vector<uint8_t> image = read_file(options.image);
    if (image.empty()) throw std::runtime_error("cannot load " + options.image + ": the file is empty");
    if (const std::string notice = short_image_notice(image); !notice.empty())
        std::fprintf(stderr, "vantle-run: %s %s\n", options.image.c_str(), notice.c_str());
    FrontEnd front_end(options.settings, options.presses);

    CoreLibrary core(options.core.empty() ? built_core() : options.core);
    // A libretro core declares its options through the environment callback, so this precedes the
    // check for settings it does not know. That check returns before init, and so needs no deinit.
    front_end.connect_environment(core);
    for (const std::string& key : front_end.undeclared_settings()) {
        std::fprintf(stderr, "vantle-run: the core has no option '%s'\n", key.c_str());
    }
    if (!front_end.undeclared_settings().empty()) return 2;
    core.init();

    // Only points into options.image and image, which both outlive the core's use of the game.
    const retro_game_info game{options.image.c_str(), image.data(), image.size(), nullptr};
    if (!core.load_game(&game)) {
        std::fprintf(stderr, "vantle-run: the core could not load %s\n", options.image.c_str());
        core.deinit();
        return 1;
    }
    // libretro gives these values only once a game is loaded.
    retro_system_av_info av{};
    core.get_system_av_info(&av);
    // A game is loaded by now, so an exception from the save or the WAV file has to unload it and
    // shut the core down before it travels on.
    try {
        load_save_ram(core, options.save, image);
        if (!options.wav.empty()) {
            // The core reports its rate as a double and the WAV header takes a whole number:
            // 44099.6 becomes 44100.
            const auto rate = static_cast<uint32_t>(std::lround(av.timing.sample_rate));
            front_end.record_audio(std::make_unique<WavFile>(options.wav, rate));
        }
    } catch (...) {
        core.unload_game();
        core.deinit();
        throw;
    }
    front_end.connect_av(core);

    const auto start = std::chrono::steady_clock::now();
    uint64_t frames = 0;
    // The signal is looked at between frames, so the frame under way is completed.
    while (frames < options.frames && stop_signal() == 0) {
        // Counting before the run numbers frames from 1, as --press does, and leaves in frames the
        // number that ran.
        front_end.begin_frame(++frames);
        core.run();
    }
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;

    // The save RAM belongs to the core, so it is copied before the game is unloaded.
    const std::vector<uint8_t> save_ram = copy_save_ram(core);
    core.unload_game();
    core.deinit();

    // 600 frames at 60 fps are 10 s emulated; done in 2 s, that is 5.0x real time.
    const double emulated = static_cast<double>(frames) / av.timing.fps;
    std::printf("frames %llu, emulated %.2f s, host %.3f s, %.1fx real time\n",
                static_cast<unsigned long long>(frames), emulated, host.count(), emulated / host.count());
    std::fflush(stdout);

    int status = 0;
    // Each output has its own try, so a PNG that fails does not cost the user the WAV. One failure
    // is enough to make the status 1.
    const auto attempt = [&status](auto&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vantle-run: %s\n", e.what());
            status = 1;
        }
    };
    if (!options.save.empty()) {
        attempt([&] {
            if (save_ram.empty())
                throw std::runtime_error("the core has no save RAM; " + options.save + " not written");
            write_file(options.save, save_ram);
        });
    }
    if (!options.png.empty()) {
        attempt([&] {
            if (!front_end.has_picture()) throw std::runtime_error("the core handed over no picture");
            write_png(options.png, front_end.picture(), front_end.picture_width(),
                      front_end.picture_height());
        });
    }
    // wav() is null where --wav was not given.
    if (front_end.wav() != nullptr) attempt([&] { front_end.wav()->finish(); });
    // A stop outranks a failed write: after SIGINT, signal 2, the status is 130 even where status
    // is 1.
    if (const int signal = stop_signal(); signal != 0) {
        std::fprintf(stderr, "vantle-run: stopped by signal %d after frame %llu\n", signal,
                     static_cast<unsigned long long>(frames));
        return stop_status(signal);
    }
    return status;
}

}  // namespace
}  // namespace vantle

int main(int argc, char** argv) {
    return vantle::tool_main("vantle-run", vantle::k_usage, argc, argv, vantle::parse_run_options,
                             vantle::run);
}

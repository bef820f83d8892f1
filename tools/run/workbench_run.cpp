#include "workbench_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "diag/text_format.h"
#include "host/host_files.h"
#include "workbench/handheld.h"
#include "workbench/probe.h"
#include "workbench/symbols.h"

namespace vantle {

namespace {

constexpr std::size_t k_packed_picture = k_screen_pixels / 4;

struct FrameHashes {
    uint64_t picture;
    uint64_t audio;
};

std::string hash_line(uint64_t frame, const FrameHashes& h) {
    return format("frame {} picture {:016X} audio {:016X}\n", frame, h.picture, h.audio);
}

std::vector<FrameHashes> read_hashes(const std::string& path) {
    std::ifstream in{path};
    if (!in) throw std::runtime_error("cannot read '" + path + "'");
    std::vector<FrameHashes> hashes;
    std::string line;
    for (uint64_t number = 1; std::getline(in, line); ++number) {
        std::istringstream words{line};
        std::string frame_word;
        std::string picture_word;
        std::string audio_word;
        uint64_t frame = 0;
        FrameHashes h{};
        words >> frame_word >> frame >> picture_word >> std::hex >> h.picture >> audio_word >> h.audio;
        if (!words || frame_word != "frame" || picture_word != "picture" || audio_word != "audio" ||
            frame != hashes.size() + 1) {
            throw std::runtime_error(format("{}:{}: expected 'frame {} picture HASH audio HASH'", path,
                                            number, hashes.size() + 1));
        }
        hashes.push_back(h);
    }
    return hashes;
}

// FILE.pictures: each distinct picture once, its hash (8 bytes, little-endian) then its levels four to a
// byte, first pixel in the low bits.
std::map<uint64_t, LcdLevels> read_pictures(const std::string& path) {
    std::map<uint64_t, LcdLevels> pictures;
    if (!std::filesystem::exists(path)) return pictures;
    const std::vector<uint8_t> bytes = read_file(path);
    for (std::size_t at = 0; at + 8 + k_packed_picture <= bytes.size(); at += 8 + k_packed_picture) {
        uint64_t hash = 0;
        for (std::size_t i = 0; i < 8; ++i)
            hash |= uint64_t{bytes[at + i]} << (8 * i);
        LcdLevels& levels = pictures[hash];
        for (std::size_t p = 0; p < k_screen_pixels; ++p)
            levels[p] = static_cast<uint8_t>((bytes[at + 8 + p / 4] >> (2 * (p % 4))) & 3);
    }
    return pictures;
}

void append_picture(std::vector<uint8_t>& out, uint64_t hash, const LcdLevels& levels) {
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(hash >> (8 * i)));
    const std::size_t start = out.size();
    out.resize(start + k_packed_picture, 0);
    for (std::size_t p = 0; p < k_screen_pixels; ++p)
        out[start + p / 4] = static_cast<uint8_t>(out[start + p / 4] | (levels[p] & 3) << (2 * (p % 4)));
}

uint32_t pressed_in(const std::vector<ButtonPress>& presses, uint64_t frame) {
    uint32_t pressed = 0;
    for (const ButtonPress& press : presses) {
        if (frame >= press.first && frame <= press.last) pressed |= button_bit(press.button->button);
    }
    return pressed;
}

uint32_t location_option(const std::string& text, const Symbols& symbols, const char* option) {
    std::string error;
    const std::optional<uint32_t> address = parse_location(text, symbols, error);
    if (!address) throw std::runtime_error(std::string(option) + ": " + error);
    return *address;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int run_on_machine(const RunOptions& options) {
    const Symbols symbols = options.symbols.empty() ? Symbols{} : Symbols::read(options.symbols);
    std::optional<uint32_t> until;
    if (!options.until.empty()) until = location_option(options.until, symbols, "--until");
    const CpuRegister* exit_register = nullptr;
    if (!options.exit_code.empty()) {
        exit_register = MachineDebug::register_named(options.exit_code);
        if (exit_register == nullptr)
            throw std::runtime_error("--exit-code: unknown register '" + options.exit_code + "'");
    }
    uint32_t trace_low = 0;
    uint32_t trace_high = 0xFFFFFFFF;
    if (!options.trace_range.empty()) {
        const std::size_t dash = options.trace_range.find('-', 1);
        if (dash == std::string::npos) throw std::runtime_error("--trace-range needs LO-HI");
        trace_low = location_option(options.trace_range.substr(0, dash), symbols, "--trace-range");
        trace_high = location_option(options.trace_range.substr(dash + 1), symbols, "--trace-range");
    }
    std::vector<FrameHashes> expected;
    std::map<uint64_t, LcdLevels> expected_pictures;
    if (!options.check_hashes.empty()) {
        expected = read_hashes(options.check_hashes);
        expected_pictures = read_pictures(options.check_hashes + ".pictures");
    }

    const std::vector<uint8_t> image = read_file(options.image);
    const std::unique_ptr<Machine> machine = Machine::load(image.data(), image.size());
    if (!machine) throw std::runtime_error("cannot load " + options.image);
    MachineDebug debug(*machine);
    debug.show_every_report(options.all_reports);
    if (!options.save.empty() && std::filesystem::exists(options.save)) {
        std::vector<uint8_t> save = read_file(options.save);
        machine->apply_save_image(save);
    }

    std::unique_ptr<std::FILE, FileCloser> trace;
    std::unique_ptr<Probe> probe;
    if (until || !options.trace.empty() || !options.profile.empty() || !options.print_at.empty()) {
        probe = std::make_unique<Probe>(*machine, symbols);
        if (until) probe->set_goal({Goal::Kind::address, 0, 0, *until});
        if (!options.print_at.empty())
            probe->print_at(location_option(options.print_at, symbols, "--print-at"), stdout);
        if (!options.trace.empty()) {
            trace.reset(std::fopen(options.trace.c_str(), "w"));
            if (!trace) throw std::runtime_error("cannot write '" + options.trace + "'");
        }
        if (!options.profile.empty()) probe->start_profile();
    }

    std::string recorded;
    std::vector<uint8_t> recorded_pictures;
    std::set<uint64_t> pictures_kept;
    FrameOutput output;
    const uint64_t limit = until && options.timeout_frames != 0 ? options.timeout_frames : options.frames;
    int status = 0;
    bool reached = false;
    uint64_t frame = 0;
    const auto start = std::chrono::steady_clock::now();
    while (frame < limit && status == 0 && !reached) {
        ++frame;
        machine->set_keys(key_bytes(pressed_in(options.presses, frame)));
        if (trace && frame == options.trace_first)
            probe->trace_to(trace.get(), options.trace_count == 0 ? UINT64_MAX : options.trace_count,
                            trace_low, trace_high);
        if (trace && frame == options.trace_last + 1) probe->trace_to(nullptr, 0);
        // The run pauses before an instruction only where --until is reached.
        if (!machine->run_until(k_no_event)) {
            reached = probe->take_stop().has_value();
            break;
        }
        output.take(*machine);
        const FrameHashes hashes{output.picture_hash(), output.audio_hash()};
        if (!options.record_hashes.empty()) {
            recorded += hash_line(frame, hashes);
            if (pictures_kept.insert(hashes.picture).second)
                append_picture(recorded_pictures, hashes.picture, output.levels());
        }
        if (!options.check_hashes.empty()) {
            const bool known = frame <= expected.size();
            const FrameHashes want = known ? expected[frame - 1] : FrameHashes{};
            if (!known || want.picture != hashes.picture || want.audio != hashes.audio) {
                std::fprintf(stderr, "vantle-run: frame %llu differs from %s: %s",
                             static_cast<unsigned long long>(frame), options.check_hashes.c_str(),
                             known ? "" : "it has no such frame\n");
                if (known) {
                    std::fputs(format("picture {:016X} expected {:016X}, audio {:016X} expected {:016X}\n",
                                      hashes.picture, want.picture, hashes.audio, want.audio)
                                   .c_str(),
                               stderr);
                }
                const std::string png = format("{}-frame-{}.png", options.check_hashes, frame);
                const auto picture = expected_pictures.find(want.picture);
                if (known && picture != expected_pictures.end()) {
                    write_side_by_side_png(png, {&picture->second, &output.levels()});
                    std::fprintf(stderr, "vantle-run: expected (left) and actual (right) in %s\n",
                                 png.c_str());
                } else {
                    output.write_png(png);
                    std::fprintf(stderr, "vantle-run: the expected picture is not on record; actual in %s\n",
                                 png.c_str());
                }
                status = k_exit_hash_mismatch;
            }
        }
        if (options.fail_on_fault && debug.stopped()) {
            std::fprintf(stderr, "vantle-run: a fault stopped the CPU in frame %llu\n",
                         static_cast<unsigned long long>(frame));
            status = k_exit_fault;
        }
    }
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
    std::fflush(stdout);
    const double emulated = static_cast<double>(machine->cycle_counter()) / machine->sys_clock_hz();
    std::fprintf(stderr, "frames %llu, emulated %.2f s, host %.3f s, %.1fx real time\n",
                 static_cast<unsigned long long>(frame), emulated, host.count(), emulated / host.count());

    if (until && !reached && status == 0) {
        std::fprintf(stderr, "vantle-run: timed out: PC did not reach %s in %llu frames\n",
                     describe(*until, symbols).c_str(), static_cast<unsigned long long>(limit));
        status = k_exit_timeout;
    }
    if (probe && !options.profile.empty()) {
        probe->stop_profile();
        write_profile(probe->profile(), symbols, options.profile);
    }
    trace.reset();
    if (!options.record_hashes.empty()) {
        write_file(options.record_hashes, std::vector<uint8_t>(recorded.begin(), recorded.end()));
        write_file(options.record_hashes + ".pictures", recorded_pictures);
    }
    if (!options.png.empty()) output.write_png(options.png);
    if (!options.save.empty()) write_file(options.save, machine->save_image());
    if (status == 0 && reached && exit_register != nullptr) {
        return static_cast<int>(debug.value(*exit_register));
    }
    return status;
}

}  // namespace vantle

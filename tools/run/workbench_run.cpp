/*
 * Runs a guest image frame by frame and turns the outcome into outputs and a process exit status.
 * run_on_machine resolves its options first, then loads the image and save, then loops: press
 * buttons, run a frame, hash its picture and audio, record or check them. Recording gathers text
 * and bytes in memory that are written after the loop; the read and append helpers share one
 * layout, so a recording can be loaded again by HashCheck. The local status, reached and failed
 * values, together with the stop signal, decide what the caller gets back, and output files are
 * still written after a mismatch, fault, timeout or signal.
 */
#include "workbench_run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/little_endian.h"
#include "diag/text_format.h"
#include "host/command_line.h"
#include "host/host_files.h"
#include "host/stop_signal.h"
#include "host/wav_file.h"
#include "workbench/handheld.h"
#include "workbench/probe.h"
#include "workbench/symbols.h"

namespace vantle {

namespace {

// A pixel's level takes two bits, so four pixels share a byte. Both the reader and the writer of
// .pictures take their record size from this constant.
constexpr std::size_t k_packed_picture = k_screen_pixels / 4;

struct FrameHashes {
    uint64_t picture;
    uint64_t audio;
};

std::string hash_line(uint64_t frame, const FrameHashes& h) {
    return format("frame {} picture {:016X} audio {:016X}\n", frame, h.picture, h.audio);
}

// Line N must describe frame N, with no gaps, repeats or blank lines, so that frame N can be
// looked up at index N - 1. Anything else throws with the path and line number.
std::vector<FrameHashes> read_hashes(const std::string& path) {
    std::istringstream in{read_text(path)};
    std::vector<FrameHashes> hashes;
    std::string line;
    for (uint64_t number = 1; std::getline(in, line); ++number) {
        std::istringstream words{line};
        std::string frame_word;
        std::string picture_word;
        std::string audio_word;
        uint64_t frame = 0;
        FrameHashes h{};
        // std::hex stays in force for the rest of the stream, so it comes after the frame number:
        // "frame 16" is read as decimal 16, while both hashes are read as hexadecimal.
        words >> frame_word >> frame >> picture_word >> std::hex >> h.picture >> audio_word >> h.audio;
        // Failed extraction covers a short line or a bad number; the fixed words are compared
        // separately. Words after the audio hash are not looked at.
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
    // A recording without its pictures can still be checked by hash; a mismatch then shows the
    // actual picture alone.
    if (!std::filesystem::exists(path)) return pictures;
    const std::vector<uint8_t> bytes = read_file(path);
    // The condition needs a whole record, so leftover bytes at the end too few for one are
    // ignored.
    for (std::size_t at = 0; at + 8 + k_packed_picture <= bytes.size(); at += 8 + k_packed_picture) {
        uint64_t hash = 0;
        for (std::size_t i = 0; i < 8; ++i)
            hash |= uint64_t{bytes[at + i]} << (8 * i);
        LcdLevels& levels = pictures[hash];
        // Pixel 5, for example, is in byte 5 / 4 = 1 of the levels, shifted down by 2 * (5 % 4) =
        // 2 bits and masked to the range 0 to 3.
        for (std::size_t p = 0; p < k_screen_pixels; ++p)
            levels[p] = static_cast<uint8_t>((bytes[at + 8 + p / 4] >> (2 * (p % 4))) & 3);
    }
    return pictures;
}

// The inverse of read_pictures: a change to the layout has to be made in both.
void append_picture(std::vector<uint8_t>& out, uint64_t hash, const LcdLevels& levels) {
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(hash >> (8 * i)));
    // The levels are ORed in two bits at a time, so their bytes must start as zero. The start
    // offset is taken after the hash has been pushed.
    const std::size_t start = out.size();
    out.resize(start + k_packed_picture, 0);
    for (std::size_t p = 0; p < k_screen_pixels; ++p)
        out[start + p / 4] = static_cast<uint8_t>(out[start + p / 4] | (levels[p] & 3) << (2 * (p % 4)));
}

// FILE.audio: each distinct frame's audio once, its hash (8 bytes, little-endian), its sample count (4
// bytes) and its samples (2 bytes each).
using FrameAudio = std::vector<int16_t>;

std::map<uint64_t, FrameAudio> read_audio(const std::string& path) {
    std::map<uint64_t, FrameAudio> audio;
    if (!std::filesystem::exists(path)) return audio;
    const std::vector<uint8_t> bytes = read_file(path);
    // Records vary in length, so the position advances inside the body: 12 bytes for the header,
    // then 2 for each sample.
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        const uint64_t hash = uint64_t{load32(&bytes[at])} | uint64_t{load32(&bytes[at + 4])} << 32;
        const uint32_t count = load32(&bytes[at + 8]);
        at += 12;
        // Dividing the remaining bytes avoids doubling a 32-bit count, which could wrap:
        // 0x80000000 * 2 would become 0 and pass. The loop condition keeps the position within the
        // file, so the subtraction cannot wrap either.
        if (count > (bytes.size() - at) / 2)
            throw std::runtime_error(format("{}: a frame's audio runs past the end of the file", path));
        FrameAudio& samples = audio[hash];
        for (uint32_t i = 0; i < count; ++i, at += 2)
            samples.push_back(static_cast<int16_t>(load16(&bytes[at])));
    }
    return audio;
}

void append_audio(std::vector<uint8_t>& out, uint64_t hash, const FrameAudio& samples) {
    // Emits the low byte first, matching load16 and load32 in read_audio; put(0x1234, 2) appends
    // 0x34, then 0x12.
    const auto put = [&out](uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(hash, 8);
    // A frame without samples still gets a record, 12 bytes long with a count of 0.
    put(samples.size(), 4);
    // Going through uint16_t keeps the bit pattern of negative samples: -2 is stored as 0xFFFE and
    // the reader's cast to int16_t brings it back.
    for (const int16_t sample : samples)
        put(static_cast<uint16_t>(sample), 2);
}

// One frame's audio as a WAV, each sample on both channels as the core hands it to a front end.
void write_frame_wav(const std::string& path, const FrameAudio& samples) {
    std::vector<int16_t> stereo;
    for (const int16_t sample : samples)
        stereo.insert(stereo.end(), {sample, sample});
    WavFile wav(path, Sound::k_sample_rate);
    // The length passed is the number of left and right pairs, half the number of values in the
    // stereo buffer.
    wav.append(stereo.data(), samples.size());
    wav.finish();
}

// "sample 37 is 1200, expected 0", or where one frame's audio is longer than the other's, the first
// sample only one of them has.
std::string first_audio_difference(const FrameAudio& actual, const FrameAudio& expected) {
    // std::mismatch is bounded by its first range only, so that range is cut to the shorter length
    // to keep it from reading past the end of the expected samples.
    const std::size_t common = std::min(actual.size(), expected.size());
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common), expected.begin())
            .first -
        actual.begin());
    // Reaching the common length means the shared part is equal, leaving the lengths to report:
    // 800 samples against 802 gives "800 samples, expected 802".
    if (at < common)
        return format("sample {} of {} is {}, expected {}", at, actual.size(), actual[at], expected[at]);
    return format("{} samples, expected {}", actual.size(), expected.size());
}

// Both ends of a press count, so one from frame 3 to 5 holds its button for three frames. Presses
// that overlap are combined, and a frame that none covers gives 0.
uint32_t pressed_in(const std::vector<ButtonPress>& presses, uint64_t frame) {
    uint32_t pressed = 0;
    for (const ButtonPress& press : presses) {
        if (frame >= press.first && frame <= press.last) pressed |= button_bit(press.button->button);
    }
    return pressed;
}

// Resolves an option's text to an address through the symbols, and puts the option's name before
// the parser's reason when that fails.
uint32_t location_option(const std::string& text, const Symbols& symbols, const char* option) {
    std::string error;
    const std::optional<uint32_t> address = parse_location(text, symbols, error);
    if (!address) throw OptionError(std::string(option) + ": " + error);
    return *address;
}

// Lets a unique_ptr own a C stream. unique_ptr does not call its deleter for a null pointer, so
// fclose is never handed one here.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Runs `write`; where it fails, says why on standard error and returns false, and the run goes on.
template <typename Write>
bool written(Write&& write) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantle-run: %s\n", e.what());
        return false;
    }
}

// --check-hashes: each frame against the recording. A frame that differs is named, with what differs:
// the pictures side by side in FILE-frame-N.png, the audio as FILE-frame-N-expected.wav and
// FILE-frame-N-actual.wav with the first sample that differs.
class HashCheck {
  public:
    // The hash list is required to parse, and a bad line throws out of the constructor; the two
    // companion files may be absent and then leave their maps empty.
    explicit HashCheck(const std::string& path)
        : path_(path),
          expected_(read_hashes(path)),
          pictures_(read_pictures(path + ".pictures")),
          audio_(read_audio(path + ".audio")) {}

    std::size_t frames() const { return expected_.size(); }

    // Whether frame `frame` (from 1) matches; says why not on standard error, and leaves its files.
    bool matches(uint64_t frame, const FrameOutput& output) {
        const FrameHashes actual{output.picture_hash(), output.audio_hash()};
        // A frame past the end of the recording counts as a mismatch. There is no expected hash to
        // look up, so just its picture is saved.
        if (frame > expected_.size()) {
            std::fprintf(stderr, "vantle-run: frame %llu differs from %s: it holds %zu frames\n",
                         static_cast<unsigned long long>(frame), path_.c_str(), expected_.size());
            write_picture(frame, nullptr, output);
            return false;
        }
        const FrameHashes want = expected_[frame - 1];
        // These two are true where the hashes differ, not where they agree.
        const bool picture = want.picture != actual.picture;
        const bool audio = want.audio != actual.audio;
        if (!picture && !audio) return true;
        // The count of matching frames is the frame number less one, which holds because the run
        // loop stops at the first mismatch.
        std::fprintf(stderr, "vantle-run: frame %llu differs from %s after %llu frames that match: %s\n",
                     static_cast<unsigned long long>(frame), path_.c_str(),
                     static_cast<unsigned long long>(frame - 1),
                     picture && audio ? "picture and audio"
                     : picture        ? "picture"
                                      : "audio");
        if (picture) {
            std::fputs(format("vantle-run: picture {:016X} expected {:016X}\n", actual.picture, want.picture)
                           .c_str(),
                       stderr);
            // The lookup uses the expected hash, since the recording stores a picture under its
            // own hash. A null pointer tells write_picture that none was found.
            const auto found = pictures_.find(want.picture);
            write_picture(frame, found == pictures_.end() ? nullptr : &found->second, output);
        }
        if (audio) {
            const auto found = audio_.find(want.audio);
            std::fputs(
                format("vantle-run: audio {:016X} expected {:016X}{}\n", actual.audio, want.audio,
                       found == audio_.end() ? ""
                                             : ": " + first_audio_difference(output.samples(), found->second))
                    .c_str(),
                stderr);
            write_audio(frame, found == audio_.end() ? nullptr : &found->second, output);
        }
        return false;
    }

  private:
    void write_picture(uint64_t frame, const LcdLevels* expected, const FrameOutput& output) {
        const std::string png = format("{}-frame-{}.png", path_, frame);
        // The result of written is ignored: if the image cannot be saved, the reason is printed
        // and the frame is still reported as a mismatch.
        written([&] {
            if (expected != nullptr) {
                write_side_by_side_png(png, {expected, &output.levels()});
                std::fprintf(stderr, "vantle-run: expected (left) and actual (right) in %s\n", png.c_str());
            } else {
                output.write_png(png);
                std::fprintf(stderr, "vantle-run: the expected picture is not on record; actual in %s\n",
                             png.c_str());
            }
        });
    }

    void write_audio(uint64_t frame, const FrameAudio* expected, const FrameOutput& output) {
        const std::string stem = format("{}-frame-{}", path_, frame);
        written([&] {
            // The actual audio goes first, so it is already on disk if writing the expected audio
            // fails.
            write_frame_wav(stem + "-actual.wav", output.samples());
            if (expected != nullptr) {
                write_frame_wav(stem + "-expected.wav", *expected);
                std::fprintf(stderr, "vantle-run: the frame's audio in %s-expected.wav and %s-actual.wav\n",
                             stem.c_str(), stem.c_str());
            } else {
                std::fprintf(stderr,
                             "vantle-run: the expected audio is not on record; actual in %s-actual.wav\n",
                             stem.c_str());
            }
        });
    }

    // Names the recording in messages and is also the stem of the files left for a differing
    // frame.
    std::string path_;
    // Index 0 holds frame 1.
    std::vector<FrameHashes> expected_;
    std::map<uint64_t, LcdLevels> pictures_;
    std::map<uint64_t, FrameAudio> audio_;
};

// The exit status a guest's register asks for, said on standard error: its value where that is no
// status of the runner's own and fits one, else k_exit_unfit_value with the reason.
int exit_status_from(const CpuRegister& reg, uint32_t value) {
    const std::string said = format("vantle-run: {} = {} (0x{:08X})", reg.name, value, value);
    // Statuses that already have a meaning for the runner. A guest value equal to one is turned
    // away so that a script can tell the two apart; 0 is not listed, so a guest can report success
    // with it.
    constexpr std::pair<int, std::string_view> k_own[] = {
        {1, "a failed run"},
        {k_exit_usage, "a command line or value it cannot use"},
        {k_exit_fault, "a fault"},
        {k_exit_hash_mismatch, "a frame that differs from the recording"},
        {k_exit_unfit_value, "an exit register's value it cannot exit with"},
        {k_exit_timeout, "a timeout"},
        {stop_status(SIGINT), "Ctrl-C"},
        {stop_status(SIGTERM), "SIGTERM"},
    };
    // Checked before the table: 256 would otherwise be cut to its low eight bits on POSIX systems
    // and look like success.
    if (value > 255) {
        std::fprintf(stderr, "%s, which no exit status holds (0-255): exit status %d\n", said.c_str(),
                     k_exit_unfit_value);
        return k_exit_unfit_value;
    }
    for (const auto& [status, meaning] : k_own) {
        if (static_cast<uint32_t>(status) != value) continue;
        std::fputs(
            format("{}, the runner's own status for {}: exit status {}\n", said, meaning, k_exit_unfit_value)
                .c_str(),
            stderr);
        return k_exit_unfit_value;
    }
    std::fprintf(stderr, "%s\n", said.c_str());
    return static_cast<int>(value);
}

}  // namespace

// Bad option values throw before the image is loaded. Afterwards the result is chosen in this
// order: a stop signal, a status set by the run, a failed output, the guest's exit register, then
// 0.
int run_on_machine(const RunOptions& options) {
    // Read first because --until, --trace-range and --print-at may all name symbols.
    const Symbols symbols = Symbols::read(options.symbols, options.listing);
    std::optional<uint32_t> until;
    if (!options.until.empty()) until = location_option(options.until, symbols, "--until");
    const CpuRegister* exit_register = nullptr;
    if (!options.exit_code.empty()) {
        exit_register = MachineDebug::register_named(options.exit_code);
        if (exit_register == nullptr)
            throw OptionError("--exit-code: unknown register '" + options.exit_code + "'");
    }
    // Without --trace-range the whole 32-bit address space is traced.
    uint32_t trace_low = 0;
    uint32_t trace_high = 0xFFFFFFFF;
    if (!options.trace_range.empty()) {
        std::string error;
        const std::optional<AddressRange> range = parse_range(options.trace_range, symbols, error);
        if (!range) throw OptionError("--trace-range: " + error);
        trace_low = range->low;
        trace_high = range->high;
    }
    std::optional<uint32_t> print_at;
    if (!options.print_at.empty()) print_at = location_option(options.print_at, symbols, "--print-at");
    std::optional<HashCheck> check;
    // Loading the recording here makes a malformed one fail before any frame has run.
    if (!options.check_hashes.empty()) check.emplace(options.check_hashes);

    const std::unique_ptr<Machine> machine = load_image("vantle-run", options.image);
    MachineDebug debug(*machine);
    debug.show_every_report(options.all_reports);
    load_save_file(*machine, "vantle-run", options.save);

    // Declared before the probe so that, if an exception unwinds the function, the probe is
    // destroyed first and the file it was given closes after it.
    std::unique_ptr<std::FILE, FileCloser> trace;
    std::unique_ptr<Probe> probe;
    // The probe exists just for options that need it. Later uses lean on this condition: an open
    // trace or an --until address implies that the probe is not null.
    if (until || !options.trace.empty() || !options.profile.empty() || !options.print_at.empty()) {
        probe = std::make_unique<Probe>(*machine, symbols);
        if (until) probe->set_goal({Goal::Kind::address, 0, 0, *until});
        if (print_at) probe->print_at(*print_at, stdout);
        if (!options.trace.empty()) {
            trace.reset(std::fopen(options.trace.c_str(), "w"));
            if (!trace) throw std::runtime_error("cannot write '" + options.trace + "'");
        }
        if (!options.profile.empty()) probe->start_profile();
    }

    std::string recorded;
    std::vector<uint8_t> recorded_pictures;
    // Hashes already written to the recording, so that a still picture or repeated audio is stored
    // once however many frames show it.
    std::set<uint64_t> pictures_kept;
    std::vector<uint8_t> recorded_audio;
    std::set<uint64_t> audio_kept;
    FrameOutput output;
    // With --until, a nonzero timeout replaces the frame count: a timeout of 600 and 60 frames
    // gives 600. A timeout of 0, or no --until, leaves 60.
    const uint64_t limit = until && options.timeout_frames != 0 ? options.timeout_frames : options.frames;
    int status = 0;
    bool reached = false;
    uint64_t frame = 0;
    // Kept apart from status so that one output that cannot be written neither stops the others
    // nor hides a more telling status.
    int failed = 0;
    const auto attempt = [&failed](auto&& write) {
        if (!written(write)) failed = 1;
    };
    const auto start = std::chrono::steady_clock::now();
    while (frame < limit && status == 0 && !reached && stop_signal() == 0) {
        ++frame;
        machine->set_keys(key_bytes(pressed_in(options.presses, frame)));
        // Tracing is switched on before the frame runs, so its first instructions are included. A
        // trace count of 0 means no limit.
        if (trace && frame == options.trace_first)
            probe->trace_to(trace.get(), options.trace_count == 0 ? UINT64_MAX : options.trace_count,
                            trace_low, trace_high);
        // Switched off at the start of the following frame, which keeps the last requested frame
        // wholly in the trace.
        if (trace && frame == options.trace_last + 1) probe->trace_to(nullptr, 0);
        // The run pauses before an instruction only where --until is reached.
        if (!machine->run_until(k_no_event)) {
            // Leaves before the hashes are taken: the frame number includes this unfinished frame,
            // but its picture and audio are neither recorded nor checked.
            reached = probe->take_stop().has_value();
            break;
        }
        // The same object is refilled each time, so --png later writes the last frame that ran to
        // its end.
        output.take(*machine);
        const FrameHashes hashes{output.picture_hash(), output.audio_hash()};
        if (!options.record_hashes.empty()) {
            recorded += hash_line(frame, hashes);
            if (pictures_kept.insert(hashes.picture).second)
                append_picture(recorded_pictures, hashes.picture, output.levels());
            if (audio_kept.insert(hashes.audio).second)
                append_audio(recorded_audio, hashes.audio, output.samples());
        }
        if (check && !check->matches(frame, output)) status = k_exit_hash_mismatch;
        // Without --fail-on-fault or --until, a stopped CPU does not end the run and frames go on
        // to the limit. A fault in a frame that also mismatched replaces the mismatch status.
        if (debug.stopped() && (options.fail_on_fault || until)) {
            // Nothing runs any more, so no PC is reached either.
            const ReportLog::Site* fault = debug.last_fault();
            std::fprintf(stderr, "vantle-run: a fault stopped the CPU in frame %llu: %s%s\n",
                         static_cast<unsigned long long>(frame),
                         fault == nullptr
                             ? ""
                             : format("{} at {}", fault->id, describe(fault->address, symbols)).c_str(),
                         until ? format("; PC did not reach {}", describe(*until, symbols)).c_str() : "");
            status = k_exit_fault;
        }
    }
    // Taken before the output files are written, so the speed covers the frames and the work done
    // on them in the loop.
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
    std::fflush(stdout);
    // Cycles divided by the clock rate give guest seconds; 2 s emulated in 0.5 s of host time
    // prints as 4.0x.
    const double emulated = static_cast<double>(machine->cycle_counter()) / machine->sys_clock_hz();
    std::fprintf(stderr, "frames %llu, emulated %.2f s, host %.3f s, %.1fx real time\n",
                 static_cast<unsigned long long>(frame), emulated, host.count(), emulated / host.count());

    // The save first: a failure of another output costs nothing the guest saved.
    if (!options.save.empty()) attempt([&] { write_file(options.save, machine->save_image()); });

    // Read once, so the decisions below agree with each other even if a signal arrives while files
    // are being written.
    const int signal = stop_signal();
    if (until && !reached && status == 0 && signal == 0) {
        std::fprintf(stderr, "vantle-run: timed out: PC did not reach %s in %llu frames\n",
                     describe(*until, symbols).c_str(), static_cast<unsigned long long>(limit));
        status = k_exit_timeout;
    }
    // Matching frames are not enough: the run must also be as long as the recording, so 50 good
    // frames against a recording of 60 end as a mismatch.
    if (check && status == 0 && signal == 0) {
        if (frame == check->frames()) {
            std::fprintf(stderr, "vantle-run: %llu frames match %s\n", static_cast<unsigned long long>(frame),
                         options.check_hashes.c_str());
        } else {
            std::fprintf(
                stderr, "vantle-run: the run ended after %llu frames, %s holds %zu; they match so far\n",
                static_cast<unsigned long long>(frame), options.check_hashes.c_str(), check->frames());
            status = k_exit_hash_mismatch;
        }
    }
    if (probe && !options.profile.empty()) {
        probe->stop_profile();
        attempt([&] { write_profile(probe->profile(), symbols, options.profile); });
    }
    // No frame runs after this point, so the file can be closed while the probe still exists.
    trace.reset();
    if (!options.record_hashes.empty()) {
        // One attempt covers the three files, so a failure skips those after it.
        attempt([&] {
            write_text(options.record_hashes, recorded);
            write_file(options.record_hashes + ".pictures", recorded_pictures);
            write_file(options.record_hashes + ".audio", recorded_audio);
        });
    }
    if (!options.png.empty()) attempt([&] { output.write_png(options.png); });
    // Comes after the outputs, so an interrupted run still leaves its save, profile, recording and
    // picture.
    if (signal != 0) {
        std::fprintf(stderr, "vantle-run: stopped by signal %d after frame %llu\n", signal,
                     static_cast<unsigned long long>(frame));
        return stop_status(signal);
    }
    if (status == 0 && failed != 0) return failed;
    // The register is read where the --until address stopped the CPU; a run that merely used up
    // its frames does not consult it.
    if (status == 0 && reached && exit_register != nullptr)
        return exit_status_from(*exit_register, debug.value(*exit_register));
    return status;
}

}  // namespace vantle

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace vantle {

struct RunOptions {
    std::string image;
    // Stays 0 when --until and --timeout-frames bound the run instead.
    uint64_t frames = 0;
    std::string core;  // empty: the core next to the executable
    std::string png;
    std::string wav;
    // Read before the first frame if the file exists, and written back after the run.
    std::string save;
    std::map<std::string, std::string> settings;
    // Entries may overlap; the buttons held in a frame are all those whose range covers it.
    std::vector<ButtonPress> presses;
    // When set, parsing stopped early and the checks were skipped, so the image may be empty.
    bool help = false;

    // The workbench's options, which run the machine itself rather than the built core.
    std::string symbols;
    std::string listing;  // found beside the map where empty
    // Kept as text, because a location may name a symbol and the symbol file is read only when the
    // run starts.
    std::string until;
    std::string exit_code;  // a register name
    bool fail_on_fault = false;
    uint64_t timeout_frames = 0;
    // Names two files: this one for the hashes and the same name with .pictures added for the
    // pictures.
    std::string record_hashes;
    std::string check_hashes;
    std::string trace;
    uint64_t trace_count = 0;  // 0: no bound
    std::string trace_range;   // "LOC-LOC", both inclusive
    uint64_t trace_first = 1;  // frames, counted from 1
    // The highest value leaves the trace without an end.
    uint64_t trace_last = UINT64_MAX;
    std::string profile;
    std::string print_at;
    bool all_reports = false;

    bool workbench() const {
        return !symbols.empty() || !listing.empty() || !until.empty() || !exit_code.empty() ||
               fail_on_fault || timeout_frames != 0 || !record_hashes.empty() || !check_hashes.empty() ||
               !trace.empty() || !profile.empty() || !print_at.empty() || all_reports;
    }
};

// Exit statuses of the test runner, besides 0 and 1 (a failed run); 128 plus a signal's number where a
// signal stopped it.
inline constexpr int k_exit_usage = 2;  // a bad command line, or a value the run cannot use
inline constexpr int k_exit_fault = 3;
inline constexpr int k_exit_hash_mismatch = 4;
inline constexpr int k_exit_unfit_value = 5;  // --exit-code's value is above 255 or one of these statuses
// The same status the timeout utility uses when time runs out.
inline constexpr int k_exit_timeout = 124;

inline constexpr const char* k_usage =
    "usage: vantle-run IMAGE.pfi --frames N [--core PATH] [--png FILE] [--wav FILE] [--save FILE]\n"
    "                  [--set KEY=VALUE]... [--press BUTTON@FRAME[-FRAME]]...\n"
    "  --frames N      run N host frames (1/60 s each)\n"
    "  --core PATH     the libretro core to load (default: vantle_libretro.so or .dll next to vantle-run)\n"
    "  --png FILE      write the last picture as a PNG\n"
    "  --wav FILE      write the audio as a 32000 Hz stereo 16-bit WAV\n"
    "  --save FILE     load the save RAM from FILE before the first frame when it exists, write it after\n"
    "  --set KEY=VALUE set a core option, e.g. --set vantle_tick_burst=8000\n"
    "  --press B@F[-L] hold button B from frame F to L, counted from 1: start@10-20, a@5\n"
    "                  buttons: up down left right a b start select\n"
    "The workbench's options run the machine itself instead of the core (no --core, --set or --wav):\n"
    "  --symbols FILE        labels as vantle-asm --map writes them; LOC may then be SYMBOL[+OFF]\n"
    "  --listing FILE        the source lines, as vantle-asm --listing writes them (default: the map's\n"
    "                        NAME.lst beside it); the trace then shows each line's file, line and text\n"
    "  --until LOC           stop when PC reaches LOC; not reached in time: exit status 124\n"
    "  --timeout-frames N    give up on --until after N frames (default: --frames)\n"
    "  --exit-code REG       with --until, print REG's value there (r0-r15, sp, psr, alr, ahr) and exit\n"
    "                        with it; a value above 255 or one of the runner's own statuses exits 5\n"
    "  --fail-on-fault       stop and exit with status 3 when a fault is reported\n"
    "  --record-hashes FILE  write each frame's picture and audio hashes, and FILE.pictures\n"
    "  --check-hashes FILE   compare with such a file; a differing frame or length exits with status 4;\n"
    "                        a picture that differs leaves FILE-frame-N.png (expected left, actual\n"
    "                        right), audio FILE-frame-N-expected.wav and FILE-frame-N-actual.wav\n"
    "  --trace FILE          one line per instruction\n"
    "  --trace-count N       at most N lines\n"
    "  --trace-range LO-HI   only instructions from LO to HI, both locations: main-2-done\n"
    "  --trace-frames F[-L]  only in frames F to L\n"
    "  --profile OUT         cycles per function: OUT.txt, OUT.folded and OUT.svg\n"
    "  --print-at LOC        copy each byte the guest stores at LOC to standard output\n"
    "  --all-reports         show every report, not only the first at each site\n";

// Throws std::invalid_argument with a message for the user when the command line is wrong.
RunOptions parse_run_options(int argc, const char* const* argv);

// Before the run: throws OptionError where a file given cannot be read (a directory) or written (a
// directory, or in a folder that does not exist), so that no output fails after the run.
void check_run_paths(const RunOptions& options);

}  // namespace vantle

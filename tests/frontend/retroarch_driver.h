#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantle::test {

// The RetroArch the tests drive: $RETROARCH, or retroarch on PATH; empty when there is none.
std::filesystem::path find_retroarch();

// Runs RetroArch headless (null video, audio and input, no menu, no network, a configuration of its
// own) on `core` and `content` for `frames` frames, then lets it exit. Files in `out` beforehand are its
// inputs: core-options.opt (lines `key = "value"`), CONTENT.srm (the save RAM handed to the core) and
// input.bsv (a joypad replay). Afterwards `out` holds screenshot.png (the last frame at the core's own
// size), CONTENT.srm, core-options.opt (every option the core declared, with its value), retroarch.log
// and output.log (what the process printed, which is where the core prints). Returns what went wrong,
// or nothing.
std::string run_retroarch(const std::filesystem::path& retroarch, const std::string& core,
                          const std::string& content, int frames, const std::filesystem::path& out);

// One span of a replay: the buttons held over frames first..last, counted from 0.
struct ReplaySpan {
    int first;
    int last;
    std::vector<std::string> buttons;  // right left down up b a select start
};

// Writes a joypad replay of `frames` frames for RetroArch to play to the core loading `content`. It
// holds one answer per input query, in the order this core asks a frame: right, left, down, up, B, A,
// select, start (with its A/B swap on, A comes before B, so a span names the buttons as the core asks).
void write_replay(const std::filesystem::path& path, const std::vector<uint8_t>& content, int frames,
                  const std::vector<ReplaySpan>& spans);

}  // namespace vantle::test

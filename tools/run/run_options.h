#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace vantle {

struct RunOptions {
    std::string image;
    uint64_t frames = 0;
    std::string core;  // empty: the core next to the executable
    std::string png;
    std::string wav;
    std::string save;
    std::map<std::string, std::string> settings;
    std::vector<ButtonPress> presses;
    bool help = false;
};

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
    "                  buttons: up down left right a b start select\n";

// Throws std::invalid_argument with a message for the user when the command line is wrong.
RunOptions parse_run_options(int argc, const char* const* argv);

}  // namespace vantle

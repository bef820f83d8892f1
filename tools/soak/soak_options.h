#pragma once

#include <cstdint>
#include <string>

namespace vantle {

struct SoakOptions {
    uint64_t cycles = 0;
    std::string core;  // empty: the core next to the executable
    std::string demo;  // empty: examples/demo.pfi next to the executable
    uint64_t seed = 1;
    bool verbose = false;
    bool help = false;
};

inline constexpr const char* k_soak_usage =
    "usage: vantle-soak --cycles N [--core PATH] [--demo PATH] [--seed S] [--verbose]\n"
    "  --cycles N   load, run and unload a game N times, the demo and random images in turn\n"
    "  --core PATH  the libretro core to load (default: vantle_libretro.so or .dll next to vantle-soak)\n"
    "  --demo PATH  the demo image (default: examples/demo.pfi next to vantle-soak)\n"
    "  --seed S     the seed of the random images, buttons, resets and save files (default 1)\n"
    "  --verbose    keep what the core prints on standard error (discarded otherwise)\n"
    "Fails when a load goes other than expected or the resident memory grows past its bound.\n";

// Throws std::invalid_argument with a message for the user when the command line is wrong.
SoakOptions parse_soak_options(int argc, const char* const* argv);

}  // namespace vantle

#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vantle {

// The soak's one source of chance. The standard fixes mt19937_64's output, so a seed replays a run
// exactly whichever compiler and library built the tool.
class SoakRandom {
  public:
    explicit SoakRandom(uint64_t seed) : engine_(seed) {}

    uint64_t below(uint64_t n) { return engine_() % n; }
    bool one_in(uint64_t n) { return below(n) == 0; }
    void fill(uint8_t* bytes, std::size_t count);

  private:
    std::mt19937_64 engine_;
};

struct SoakImage {
    std::vector<uint8_t> bytes;
    bool loads;        // whether the core must accept it
    std::string what;  // for the message when the core disagrees
};

// Random bytes behind a valid header that declares a random flash size and external RAM.
SoakImage random_image(SoakRandom& random);

// The largest machine the core builds: the most flash, all of it data, and the whole external RAM window.
SoakImage largest_image(SoakRandom& random);

// An image the core must refuse, wrong in one of several ways.
SoakImage refused_image(SoakRandom& random);

// A save file for a loaded image: the image with a few bytes past its header changed.
std::vector<uint8_t> changed_save(const SoakImage& image, SoakRandom& random);

}  // namespace vantle

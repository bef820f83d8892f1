#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "support/guest_image.h"
#include "support/test_front_end.h"

namespace vantle::test {

// A front end with the core initialised and every callback set, as RetroArch leaves it after a load.
class GuestMachine {
  public:
    GuestMachine() {
        fe.set_environment();
        fe.core.init();
        fe.set_callbacks();
    }
    ~GuestMachine() {
        fe.core.unload_game();
        fe.core.deinit();
    }
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // Loads `image`; returns what the core printed on standard error, and whether it loaded.
    bool load(const std::vector<uint8_t>& image, std::string* printed = nullptr) {
        ::testing::internal::CaptureStderr();
        const bool loaded = fe.load_game(image);
        const std::string text = ::testing::internal::GetCapturedStderr();
        if (printed != nullptr) *printed = text;
        return loaded;
    }

    // Runs `frames` frames; returns what the core printed on standard error meanwhile.
    std::string run(int frames = 1) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i)
            fe.core.run();
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<uint8_t> save_ram() const {
        const auto* data = static_cast<const uint8_t*>(fe.core.get_memory_data(0));
        return data == nullptr ? std::vector<uint8_t>{}
                               : std::vector<uint8_t>(data, data + fe.core.get_memory_size(0));
    }
    uint8_t* save_ram_data() { return static_cast<uint8_t*>(fe.core.get_memory_data(0)); }

    // A halfword of the flash as the save RAM mirrors it.
    uint16_t flash_half(uint32_t offset) const {
        return load16(static_cast<const uint8_t*>(fe.core.get_memory_data(0)) + k_pfi_header + offset);
    }

    TestFrontEnd fe;
};

}  // namespace vantle::test

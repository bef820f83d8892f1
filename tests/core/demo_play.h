#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {

// FNV-1a over the values' bytes, least significant first: the same hash on every platform.
template <typename T>
uint64_t fnv1a(std::span<const T> values) {
    uint64_t hash = 0xCBF29CE484222325;
    for (const T value : values) {
        for (std::size_t byte = 0; byte < sizeof(T); ++byte) {
            hash ^= static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * byte));
            hash *= 0x100000001B3;
        }
    }
    return hash;
}

inline std::vector<uint8_t> demo_image() {
    const std::string source = source_file("examples/demo.s") + source_file("examples/sst39vf.s");
    return build_pfi(assemble(source, k_guest_origin), {});
}

// One button held over frames first..last, counted from 1 as vantle-run counts them.
struct Press {
    unsigned button;
    int first;
    int last;
};

inline unsigned button_id(const std::string& name) {
    const std::pair<const char*, unsigned> names[] = {
        {"up", k_joypad_up}, {"down", k_joypad_down}, {"left", k_joypad_left},   {"right", k_joypad_right},
        {"a", k_joypad_a},   {"b", k_joypad_b},       {"start", k_joypad_start}, {"select", k_joypad_select},
    };
    for (const auto& [text, id] : names)
        if (name == text) return id;
    ADD_FAILURE() << "unknown button " << name;
    return 0;
}

// examples/demo_play.txt: the presses of the README's run, one BUTTON@FIRST[-LAST] a line.
inline std::vector<Press> demo_play() {
    std::vector<Press> presses;
    std::istringstream lines(source_file("examples/demo_play.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find('@');
        const std::size_t dash = line.find('-', at);
        const int first = std::stoi(line.substr(at + 1));
        presses.push_back({button_id(line.substr(0, at)), first,
                           dash == std::string::npos ? first : std::stoi(line.substr(dash + 1))});
    }
    return presses;
}

// Holds on the joypad what `presses` hold on `frame`, counted from 1.
inline void hold(GuestMachine& m, const std::vector<Press>& presses, int frame) {
    m.fe.joypad.clear();
    for (const Press& press : presses)
        if (frame >= press.first && frame <= press.last) m.fe.joypad[press.button] = 1;
}

// Runs `frames` frames of the demo with `presses` held as scripted.
inline void play(GuestMachine& m, const std::vector<Press>& presses, int frames) {
    ASSERT_TRUE(m.load(demo_image()));
    for (int frame = 1; frame <= frames; ++frame) {
        hold(m, presses, frame);
        ASSERT_EQ(m.run(), "") << "frame " << frame;
    }
}

}  // namespace vantle::test

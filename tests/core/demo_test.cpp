// The demo game through the built core's C entry points: its picture after a scripted opening, and an
// answer on screen to every one of the eight buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// FNV-1a over the picture's pixels.
uint64_t picture_hash(const std::vector<uint16_t>& picture) {
    uint64_t hash = 0xCBF29CE484222325;
    for (const uint16_t pixel : picture) {
        for (const int shift : {0, 8}) {
            hash ^= static_cast<uint8_t>(pixel >> shift);
            hash *= 0x100000001B3;
        }
    }
    return hash;
}

std::vector<uint8_t> demo_image() {
    const std::string source = source_file("examples/demo.s") + source_file("examples/sst39vf.s");
    return build_pfi(assemble(source, k_guest_origin), {});
}

// One button held over frames first..last, counted from 1 as vantle-run counts them.
struct Press {
    unsigned button;
    int first;
    int last;
};

unsigned button_id(const std::string& name) {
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
std::vector<Press> demo_play() {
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

// Runs `frames` frames of the demo with `presses` held as scripted; returns the machine for inspection.
void play(GuestMachine& m, const std::vector<Press>& presses, int frames) {
    ASSERT_TRUE(m.load(demo_image()));
    for (int frame = 1; frame <= frames; ++frame) {
        m.fe.joypad.clear();
        for (const Press& press : presses)
            if (frame >= press.first && frame <= press.last) m.fe.joypad[press.button] = 1;
        ASSERT_EQ(m.run(), "") << "frame " << frame;
    }
}

// The picture the README shows, checked by eye once: the score 001, HI 000, the sound mark, the ball
// near the top right and the widened bat at the bottom left, in all four greys.
TEST(Demo, ScriptedOpeningGivesTheKnownPicture) {
    GuestMachine m;
    play(m, demo_play(), 170);
    EXPECT_EQ(picture_hash(m.fe.last_frame), 0xA87DD41B2F3DD21Fu);
    for (const uint16_t grey : {0xFFFF, 0xAD55, 0x52AA, 0x0000})
        EXPECT_NE(std::count(m.fe.last_frame.begin(), m.fe.last_frame.end(), grey), 0) << grey;
    // The serve and the first return beep: not every sample is silence.
    EXPECT_NE(std::count(m.fe.audio.begin(), m.fe.audio.end(), int16_t{0}),
              static_cast<std::ptrdiff_t>(m.fe.audio.size()));
}

// From a served ball (A at frame 10), each button pressed at frame 20 shows by frame 30; A is checked
// against not serving at all.
TEST(Demo, EveryButtonChangesThePicture) {
    const auto picture = [](const std::vector<Press>& presses) {
        GuestMachine m;
        play(m, presses, 30);
        return m.fe.last_frame;
    };
    const std::vector<uint16_t> served = picture({{k_joypad_a, 10, 10}});
    EXPECT_NE(picture({}), served);
    for (const unsigned button : {k_joypad_up, k_joypad_down, k_joypad_left, k_joypad_right, k_joypad_b,
                                  k_joypad_start, k_joypad_select}) {
        SCOPED_TRACE(button);
        EXPECT_NE(picture({{k_joypad_a, 10, 10}, {button, 20, 24}}), served);
    }
}

}  // namespace
}  // namespace vantle::test

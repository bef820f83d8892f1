// The demo game through the built core's C entry points: its picture after a scripted opening, and an
// answer on screen to every one of the eight buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/demo_play.h"

namespace vantle::test {
namespace {

// The picture the README shows, checked by eye once: the score 001, HI 000, the sound mark, the ball
// near the top right and the widened bat at the bottom left, in all four greys.
TEST(Demo, ScriptedOpeningGivesTheKnownPicture) {
    GuestMachine m;
    play(m, demo_play(), 170);
    EXPECT_EQ(fnv1a<uint16_t>(m.fe.last_frame), 0xA87DD41B2F3DD21Fu);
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

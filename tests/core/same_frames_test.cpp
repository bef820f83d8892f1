// Every platform plays the same frames. The demo with its press list, the guests of the whole-machine
// comparison and the boot log run through the built core; each frame's picture and audio and the final
// save RAM are hashed and compared with tests/fixtures/frame_hashes.txt, which the native build wrote.
// With VANTLE_WRITE_FRAME_HASHES set, the native build writes that file afresh instead.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/demo_play.h"

namespace vantle::test {
namespace {

constexpr const char* k_hash_file = "tests/fixtures/frame_hashes.txt";

std::string hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct Guest {
    const char* name;
    std::string source;
    int frames;
    std::vector<Press> presses;
};

// Every button in turn, held for four frames of each 24, as the whole-machine comparison presses them.
std::vector<Press> every_button_in_turn(int frames) {
    const unsigned buttons[] = {k_joypad_up, k_joypad_down, k_joypad_left,  k_joypad_right,
                                k_joypad_a,  k_joypad_b,    k_joypad_start, k_joypad_select};
    std::vector<Press> presses;
    for (int first = 1; first <= frames; first += 24)
        presses.push_back({buttons[(first / 24) % 8], first, first + 3});
    return presses;
}

// "NAME FRAME PICTURE AUDIO" for each frame, then "NAME save HASH".
std::vector<std::string> hash_lines(const Guest& guest) {
    GuestMachine m;
    EXPECT_TRUE(m.load(build_pfi(assemble(guest.source, k_guest_origin), {})));
    std::vector<std::string> lines;
    for (int frame = 1; frame <= guest.frames; ++frame) {
        hold(m, guest.presses, frame);
        const std::size_t heard = m.fe.audio.size();
        m.run();
        const std::span<const int16_t> audio(m.fe.audio.begin() + static_cast<std::ptrdiff_t>(heard),
                                             m.fe.audio.end());
        lines.push_back(std::string(guest.name) + " " + std::to_string(frame) + " " +
                        hex(fnv1a<uint16_t>(m.fe.last_frame)) + " " + hex(fnv1a(audio)));
    }
    lines.push_back(std::string(guest.name) + " save " + hex(fnv1a<uint8_t>(m.save_ram())));
    return lines;
}

TEST(SameFrames, EveryGuestPlaysTheFramesTheNativeBuildPlayed) {
    const std::string flash = source_file("examples/sst39vf.s");
    const Guest guests[] = {
        {"demo_play", source_file("examples/demo.s") + flash, 600, demo_play()},
        {"demo", source_file("examples/demo.s") + flash, 240, every_button_in_turn(240)},
        {"boot_log", source_file("tests/fixtures/boot_log.s") + flash, 240, every_button_in_turn(240)},
        {"four_timers", source_file("bench/guests/four_timers.s") + source_file("bench/guests/cpu_bound.s"),
         240, every_button_in_turn(240)},
        {"prefixed",
         source_file("bench/guests/copy_to_internal_ram.s") +
             source_file("bench/guests/prefixed_internal_ram.s"),
         240, every_button_in_turn(240)},
    };
    std::vector<std::string> actual;
    for (const Guest& guest : guests) {
        const std::vector<std::string> lines = hash_lines(guest);
        actual.insert(actual.end(), lines.begin(), lines.end());
    }

    const std::string path = std::string(VANTLE_SOURCE_DIR) + "/" + k_hash_file;
    if (std::getenv("VANTLE_WRITE_FRAME_HASHES") != nullptr) {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& line : actual)
            out << line << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << path;
    }
    std::istringstream text(source_file(k_hash_file));
    std::vector<std::string> expected;
    for (std::string line; std::getline(text, line);)
        expected.push_back(line);
    ASSERT_EQ(actual.size(), expected.size());
    // The first frame that differs says where to look; the ones after it follow from it.
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]);
}

}  // namespace
}  // namespace vantle::test

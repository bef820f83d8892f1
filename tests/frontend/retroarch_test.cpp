// RetroArch 1.14 loads the built core and runs guests and the example, headless, through the tests' own
// driver. Without RetroArch the binary says so and exits 77, which CTest reports as skipped.

#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "core/guest_machine.h"
#include "frontend/retroarch_driver.h"
#include "support/host_io.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using vantle::load16;
using vantle::test::read_file;
using vantle::test::read_text;

using vantle::test::ReplaySpan;

constexpr std::size_t k_log_record = 40 + 0x7F000;  // the boot log's first record in the save file

const fs::path k_retroarch = vantle::test::find_retroarch();

struct Record {
    uint16_t boot;
    uint16_t interrupts;  // one per peripheral service
};

// A scratch output folder of its own for each test, removed afterwards.
class RetroArch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The boot log: each boot appends a record of its number and its timer count to a log in flash.
        const std::string source = vantle::test::source_file("tests/fixtures/boot_log.s") +
                                   vantle::test::source_file("examples/sst39vf.s");
        image_ = vantle::build_pfi(vantle::assemble(source, vantle::test::k_guest_origin), {});
        image_path_ = (dir_ / "boot_log.pfi").string();
        write_file(image_path_, image_);
    }
    // A failed test's files stay, for RetroArch's log and screenshots to be looked at.
    void TearDown() override {
        if (HasFailure()) {
            scratch_.keep();
            std::printf("its files are kept in %s\n", dir_.string().c_str());
        }
    }

    static void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs RetroArch on the boot log for `frames` frames with `out` as its output folder.
    void run(const fs::path& out, int frames = 30) { run(out, frames, image_path_); }
    // The same with another image.
    void run(const fs::path& out, int frames, const std::string& image) {
        fs::create_directories(out);
        EXPECT_EQ(vantle::test::run_retroarch(k_retroarch, VANTLE_CORE_PATH, image, frames, out), "");
    }

    static std::vector<Record> records(const std::vector<uint8_t>& save) {
        std::vector<Record> log;
        for (std::size_t at = k_log_record; at + 4 <= save.size(); at += 4) {
            if (load16(&save[at]) == 0xFFFF) break;
            log.push_back({load16(&save[at]), load16(&save[at + 2])});
        }
        return log;
    }

    vantle::test::ScratchDir scratch_;
    const fs::path& dir_ = scratch_.path();
    std::vector<uint8_t> image_;
    std::string image_path_;
};

TEST_F(RetroArch, LoadsTheCoreAndRunsTheExample) {
    run(dir_);
    EXPECT_EQ(
        read_text(dir_ / "output.log"),
        "Loaded PFI blob: flash=0x80000 bytes, sys_clock=24000000 Hz, hard_ver=0x0000, bios_ver=0x0000\n");
    // The screenshot is the core's last picture at its own size: the PNG's IHDR width and height.
    const std::vector<uint8_t> png = read_file(dir_ / "screenshot.png");
    ASSERT_GE(png.size(), 24u);
    const auto be32 = [&png](std::size_t at) {
        return static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(16), 128u);
    EXPECT_EQ(be32(20), 88u);
}

TEST_F(RetroArch, SaveFileIsThePfiImageOfTheFlash) {
    run(dir_);
    const std::vector<uint8_t> save = read_file(dir_ / "boot_log.srm");
    ASSERT_EQ(save.size(), image_.size());
    EXPECT_TRUE(std::equal(save.begin(), save.begin() + k_log_record, image_.begin()));
    const std::vector<Record> log = records(save);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].boot, 1);
    EXPECT_GT(log[0].interrupts, 0);
}

TEST_F(RetroArch, DeclaresBothOptionsWithTheirDefaults) {
    run(dir_);
    const std::string options = read_text(dir_ / "core-options.opt");
    EXPECT_NE(options.find("vantle_swap_ab = \"off\"\n"), std::string::npos) << options;
    EXPECT_NE(options.find("vantle_tick_burst = \"4000\"\n"), std::string::npos) << options;
}

// The example's timer raises one interrupt per peripheral service while the guest waits 6,000,000 cycles:
// a burst four times as long gives a quarter of the count, less the three services the first long
// burst after the load skips.
TEST_F(RetroArch, OptionWrittenBeforehandReachesTheCore) {
    run(dir_ / "default");
    fs::create_directories(dir_ / "coarse");
    std::ofstream(dir_ / "coarse" / "core-options.opt") << "vantle_tick_burst = \"16000\"\n";
    run(dir_ / "coarse");
    EXPECT_NE(read_text(dir_ / "coarse" / "core-options.opt").find("vantle_tick_burst = \"16000\""),
              std::string::npos);
    const std::vector<Record> standard = records(read_file(dir_ / "default" / "boot_log.srm"));
    const std::vector<Record> coarse = records(read_file(dir_ / "coarse" / "boot_log.srm"));
    ASSERT_EQ(standard.size(), 1u);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_NEAR(standard[0].interrupts, 6000000 / 4000 - 3, 1);
    EXPECT_NEAR(coarse[0].interrupts, 6000000 / 16000 - 3, 1);
}

TEST_F(RetroArch, SaveFileOfOneRunIsLoadedByTheNext) {
    run(dir_);
    run(dir_);
    const std::vector<Record> log = records(read_file(dir_ / "boot_log.srm"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].boot, 1);
    EXPECT_EQ(log[1].boot, 2);
    EXPECT_EQ(log[1].interrupts, log[0].interrupts);
}

// RetroArch's joypad replay reaches the guest's key interrupts, with and without the A/B swap. The replay
// answers the core's queries in the order it makes them: with the swap on it asks for host A where it
// would ask for B, so pressing host A is the replay's "b".
TEST_F(RetroArch, ReplayedButtonsReachTheGuestsKeyInterrupts) {
    const std::vector<uint8_t> image = vantle::test::guest_image(vantle::test::k_key_watcher);
    struct Row {
        const char* name;
        const char* button;  // held on frames 3 and 4
        bool swap;
        uint16_t seen_by_key0;  // 0xFFFF: never raised
        uint16_t seen_by_key1;
    };
    const Row rows[] = {
        {"a", "a", false, 0xDF, 0xFFFF},
        {"b", "b", false, 0xFFFF, 0xEF},
        {"host a, swapped", "b", true, 0xFFFF, 0xEF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = dir_ / row.name;
        fs::create_directories(out);
        const fs::path image_path = out / "keys.pfi";
        write_file(image_path, image);
        if (row.swap) std::ofstream(out / "core-options.opt") << "vantle_swap_ab = \"on\"\n";
        vantle::test::write_replay(out / "input.bsv", image, 8, {{3, 4, {row.button}}});
        run(out, 8, image_path.string());
        const std::vector<uint8_t> save = read_file(out / "keys.srm");
        ASSERT_EQ(save.size(), image.size());
        EXPECT_EQ(load16(&save[40 + 0x10000]), row.seen_by_key0);
        EXPECT_EQ(load16(&save[40 + 0x10002]), row.seen_by_key1);
    }
}

const std::string k_demo = VANTLE_BINARY_DIR "/examples/demo.pfi";

// A screenshot's pixels as grey levels 0-3: RetroArch widens the core's RGB565 to 8 bits a channel, so
// each pixel is taken as the nearest of the four greys. Empty when the file cannot be read.
std::vector<uint8_t> screenshot_levels(const fs::path& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asked for one channel, the reader weighs red, green and blue, which a grey pixel holds alike.
    uint8_t* pixels = stbi_load(path.string().c_str(), &width, &height, &channels, 1);
    if (pixels == nullptr) return {};
    std::vector<uint8_t> grey(pixels,
                              pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    stbi_image_free(pixels);
    for (uint8_t& pixel : grey)
        pixel = static_cast<uint8_t>(3 - (pixel + 42) / 85);
    return grey;
}

// The core's own picture after `frames` frames of the demo, as grey levels, through the test front end
// with `pressed` held on frame `press_frame` (counted from 1) and `save` handed over as the save RAM.
std::vector<uint8_t> demo_levels(int frames, unsigned pressed = ~0u, int press_frame = 0,
                                 const std::vector<uint8_t>& save = {}) {
    vantle::test::GuestMachine m;
    EXPECT_TRUE(m.load(read_file(k_demo)));
    if (!save.empty()) std::copy(save.begin(), save.end(), m.save_ram_data());
    for (int frame = 1; frame <= frames; ++frame) {
        m.fe.joypad.clear();
        if (frame == press_frame) m.fe.joypad[pressed] = 1;
        m.run();
    }
    std::vector<uint8_t> levels;
    for (const uint16_t pixel : m.fe.last_frame)
        levels.push_back(pixel == 0xFFFF ? 0 : pixel == 0xAD55 ? 1 : pixel == 0x52AA ? 2 : 3);
    return levels;
}

// The demo's first screen and its answer to SELECT (the next background pattern) in RetroArch's
// screenshots are the pictures the core draws for the same frames and presses.
TEST_F(RetroArch, DemoShowsItsScreenAndAnswersAReplayedPress) {
    run(dir_ / "plain", 30, k_demo);
    const std::vector<uint8_t> plain = demo_levels(30);
    EXPECT_EQ(screenshot_levels(dir_ / "plain" / "screenshot.png"), plain);

    const fs::path out = dir_ / "select";
    fs::create_directories(out);
    vantle::test::write_replay(out / "input.bsv", read_file(k_demo), 30, {{9, 9, {"select"}}});
    run(out, 30, k_demo);
    const std::vector<uint8_t> selected = demo_levels(30, k_joypad_select, 10);
    EXPECT_NE(selected, plain);
    EXPECT_EQ(screenshot_levels(out / "screenshot.png"), selected);
}

// A round played through a replay ends with a best score of 3, which the demo programs into its flash;
// RetroArch's save file carries it into the next run, whose first screen shows it.
TEST_F(RetroArch, DemoBestScoreCarriesToTheNextRun) {
    std::vector<ReplaySpan> spans;
    std::istringstream presses(vantle::test::source_file("examples/demo_play.txt"));
    std::string press;
    // demo_play.txt counts frames from 1 and names BUTTON@FIRST[-LAST]; the replay counts from 0.
    while (std::getline(presses, press)) {
        const std::size_t at = press.find('@');
        const std::size_t dash = press.find('-', at);
        const int first = std::stoi(press.substr(at + 1)) - 1;
        const int last = dash == std::string::npos ? first : std::stoi(press.substr(dash + 1)) - 1;
        spans.push_back({first, last, {press.substr(0, at)}});
    }
    vantle::test::write_replay(dir_ / "input.bsv", read_file(k_demo), 500, spans);
    run(dir_, 500, k_demo);
    const std::vector<uint8_t> save = read_file(dir_ / "demo.srm");
    constexpr std::size_t k_best = 40 + 0x7F000;
    ASSERT_GT(save.size(), k_best + 4);
    EXPECT_EQ(load16(&save[k_best]), 3);
    EXPECT_EQ(load16(&save[k_best + 2]), 3 ^ 0xFFFF);

    fs::remove(dir_ / "input.bsv");
    run(dir_, 30, k_demo);
    EXPECT_EQ(read_file(dir_ / "demo.srm"), save);
    const std::vector<uint8_t> carried = demo_levels(30, ~0u, 0, save);
    EXPECT_NE(carried, demo_levels(30));
    EXPECT_EQ(screenshot_levels(dir_ / "screenshot.png"), carried);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (k_retroarch.empty()) {
        std::printf("RetroArch tests skipped: RetroArch is not installed (neither $RETROARCH nor on PATH)\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}

// RetroArch 1.14 loads the built core and runs the bundled example image, headless, through
// ../shared/tools/retroarch-run. Without RetroArch or that script the binary exits 77, which CTest
// reports as skipped.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "core/guest_machine.h"
#include "support/host_io.h"

namespace {

namespace fs = std::filesystem;
using vantle::load16;
using vantle::test::read_file;
using vantle::test::read_text;
using vantle::test::shell_quoted;

const std::string k_script = VANTLE_SOURCE_DIR "/../shared/tools/retroarch-run";
const std::string k_input_script = VANTLE_SOURCE_DIR "/../shared/tools/retroarch-input";
const std::string k_image = VANTLE_BINARY_DIR "/examples/boot_log.pfi";
constexpr std::size_t k_log_record = 40 + 0x7F000;  // the example's first log record in the save file

// What keeps these tests from running, or empty.
std::string missing_tools() {
    for (const std::string& script : {k_script, k_input_script})
        if (access(script.c_str(), X_OK) != 0) return "no " + script;
    const char* retroarch = std::getenv("RETROARCH");
    const std::string probe =
        retroarch != nullptr ? "test -x " + shell_quoted(retroarch) : std::string("command -v retroarch");
    if (std::system((probe + " >/dev/null 2>&1").c_str()) != 0) return "RetroArch is not installed";
    return {};
}

struct Record {
    uint16_t boot;
    uint16_t interrupts;  // one per peripheral service
};

// A scratch output folder of its own for each test, removed afterwards.
class RetroArch : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("vantle_retroarch_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        image_ = read_file(k_image);
        ASSERT_FALSE(image_.empty()) << "no example image at " << k_image;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs RetroArch on `image` for `frames` frames with `out` as its output folder.
    void run(const fs::path& out, int frames = 30, const std::string& image = k_image) {
        fs::create_directories(out);
        const std::string command = shell_quoted(k_script) + " " + shell_quoted(VANTLE_CORE_PATH) + " " +
                                    shell_quoted(image) + " " + std::to_string(frames) + " " +
                                    shell_quoted(out.string()) + " >" +
                                    shell_quoted((out / "run.out").string()) + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0)
            << read_text(out / "run.out") << read_text(out / "stderr.log");
    }

    static std::vector<Record> records(const std::vector<uint8_t>& save) {
        std::vector<Record> log;
        for (std::size_t at = k_log_record; at + 4 <= save.size(); at += 4) {
            if (load16(&save[at]) == 0xFFFF) break;
            log.push_back({load16(&save[at]), load16(&save[at + 2])});
        }
        return log;
    }

    fs::path dir_;
    std::vector<uint8_t> image_;
};

TEST_F(RetroArch, LoadsTheCoreAndRunsTheExample) {
    run(dir_);
    EXPECT_EQ(
        read_text(dir_ / "stderr.log"),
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
        const char* replay;
        bool swap;
        uint16_t seen_by_key0;  // 0xFFFF: never raised
        uint16_t seen_by_key1;
    };
    const Row rows[] = {
        {"a", "3-4:a", false, 0xDF, 0xFFFF},
        {"b", "3-4:b", false, 0xFFFF, 0xEF},
        {"host a, swapped", "3-4:b", true, 0xFFFF, 0xEF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = dir_ / row.name;
        fs::create_directories(out);
        const fs::path image_path = out / "keys.pfi";
        std::ofstream(image_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (row.swap) std::ofstream(out / "core-options.opt") << "vantle_swap_ab = \"on\"\n";
        const std::string replay = shell_quoted(k_input_script) + " " + shell_quoted(image_path.string()) +
                                   " " + shell_quoted((out / "input.bsv").string()) + " 8 " + row.replay;
        ASSERT_EQ(std::system(replay.c_str()), 0) << replay;
        run(out, 8, image_path.string());
        const std::vector<uint8_t> save = read_file(out / "keys.srm");
        ASSERT_EQ(save.size(), image.size());
        EXPECT_EQ(load16(&save[40 + 0x10000]), row.seen_by_key0);
        EXPECT_EQ(load16(&save[40 + 0x10002]), row.seen_by_key1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string missing = missing_tools();
    if (!missing.empty()) {
        std::printf("RetroArch tests skipped: %s\n", missing.c_str());
        return 77;
    }
    return RUN_ALL_TESTS();
}

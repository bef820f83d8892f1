// What the tools do with what they cannot use: a damaged save is kept aside and the game boots without
// it, a save survives a late failure of another output and a stop by signal, and every empty,
// contradictory or unusable value on the command line is refused before the run, with status 2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "diag/text_format.h"
#include "support/guest_image.h"
#include "support/host_io.h"
#include "support/scratch_dir.h"

namespace vantle::test {
namespace {

namespace fs = std::filesystem;

// Programs 0x1234 at flash offset 0x10000 as it boots, then spins, so that a run takes as long as it is
// given.
constexpr std::string_view k_boot_record = R"(
        li      %r12, 0xC10000
        li      %r13, 0x1234
        call    program_half
spin:   jp      spin
)";
constexpr uint32_t k_record = 0x10000;
// A byte of the flash that only a save's own flash has.
constexpr uint32_t k_mark = 0x20000;

const std::string k_run = VANTLE_BINARY_DIR "/vantle-run";
const std::string k_debug = VANTLE_BINARY_DIR "/vantle-debug";

// A scratch folder of this process's own for each test, removed afterwards.
class ToolFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = guest_image(k_boot_record);
        write("game.pfi", image_);
        write("script.txt", "frame 5\nquit\n");
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) const {
        write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // A save the guest wrote in an earlier session: the image's, with the mark in its flash.
    std::vector<uint8_t> genuine_save() const {
        std::vector<uint8_t> save = image_;
        save[k_pfi_header + k_mark] = 0x42;
        return save;
    }

    // Each tool's run of the game for 5 frames with `save` as its save file.
    std::vector<std::pair<std::string, std::vector<std::string>>> tools(const std::string& save) const {
        return {
            {"vantle-run", {k_run, path("game.pfi"), "--frames", "5", "--save", save}},
            {"vantle-run, the workbench",
             {k_run, path("game.pfi"), "--frames", "5", "--all-reports", "--save", save}},
            {"vantle-debug", {k_debug, path("game.pfi"), "--script", path("script.txt"), "--save", save}},
        };
    }

    const ScratchDir scratch_;
    const fs::path dir_ = scratch_.path();
    std::vector<uint8_t> image_;
};

Outcome run(const std::vector<std::string>& command) {
    return run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
}

std::string tool_name(const std::string& program) {
    return fs::path(program).stem().string();
}

TEST_F(ToolFiles, ADamagedSaveIsKeptAsideAndTheGameBootsWithoutIt) {
    std::vector<uint8_t> one_byte_changed = genuine_save();
    one_byte_changed[1] ^= 0x40;
    std::vector<uint8_t> noise(image_.size());
    uint32_t x = 0x2545F491;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    std::vector<uint8_t> one_byte_short = genuine_save();
    one_byte_short.pop_back();
    std::vector<uint8_t> longer = genuine_save();
    longer.resize(longer.size() + 100, 0x33);

    struct Row {
        const char* name;
        std::vector<uint8_t> save;
        const char* reason;  // the core's reason, where it does not use the save and can say why
        const char* aside;   // the name the file is kept under, if any
        bool used;           // whether the game goes on from the save's flash
    };
    const Row rows[] = {
        {"one signature byte changed", one_byte_changed, "invalid PFI signature (got 0x50460900)",
         ".rejected", false},
        {"all 0xFF", std::vector<uint8_t>(image_.size(), 0xFF), "invalid PFI signature (got 0xFFFFFFFF)",
         ".rejected", false},
        {"noise", noise, "invalid PFI signature (got 0x", ".rejected", false},
        {"shorter than a header", std::vector<uint8_t>(noise.begin(), noise.begin() + 20),
         "invalid PFI signature (got 0x", ".rejected", false},
        {"empty", {}, nullptr, ".rejected", false},
        {"one byte short", one_byte_short, nullptr, nullptr, true},
        {"longer than the game's save", longer, nullptr, ".long", true},
        {"the game's own", genuine_save(), nullptr, nullptr, true},
    };
    for (const Row& row : rows) {
        for (const auto& [tool, command] : tools(path("game.srm"))) {
            SCOPED_TRACE(std::string(row.name) + ", " + tool);
            fs::remove_all(dir_ / "aside");
            for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
                if (entry.path().filename().string().starts_with("game.srm")) fs::remove(entry.path());
            }
            write("game.srm", row.save);
            const Outcome outcome = run(command);
            EXPECT_EQ(outcome.status, 0) << outcome.output;
            const std::string who = tool_name(command[0]);
            if (row.reason != nullptr) {
                EXPECT_NE(outcome.output.find(std::string("vantle_libretro: save not used: ") + row.reason),
                          std::string::npos)
                    << outcome.output;
            } else {
                EXPECT_EQ(outcome.output.find("save not used"), std::string::npos) << outcome.output;
            }
            if (row.aside != nullptr) {
                const std::string aside = path("game.srm") + row.aside;
                EXPECT_NE(outcome.output.find(who + ": " + path("game.srm")), std::string::npos)
                    << outcome.output;
                EXPECT_NE(outcome.output.find("kept as " + aside + "\n"), std::string::npos)
                    << outcome.output;
                EXPECT_TRUE(read_file(aside) == row.save) << "the original is kept whole";
            } else {
                EXPECT_EQ(outcome.output.find("kept as"), std::string::npos) << outcome.output;
            }
            // The game booted, from the save's flash or from the image's, and its save is whole.
            const std::vector<uint8_t> after = read_file(path("game.srm"));
            ASSERT_EQ(after.size(), image_.size());
            EXPECT_EQ(load16(&after[k_pfi_header + k_record]), 0x1234);
            EXPECT_EQ(after[k_pfi_header + k_mark], row.used ? 0x42 : 0xFF);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + k_pfi_header, image_.begin()));
        }
    }
}

TEST_F(ToolFiles, ARejectedSaveNeverOverwritesAnEarlierOne) {
    const std::vector<uint8_t> damaged(100, 0xFF);
    const std::vector<std::string> command = tools(path("game.srm"))[0].second;
    for (const char* aside : {".rejected", ".rejected.1", ".rejected.2"}) {
        write("game.srm", damaged);
        const Outcome outcome = run(command);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("kept as " + path("game.srm") + aside), std::string::npos)
            << outcome.output;
        EXPECT_TRUE(read_file(path("game.srm") + aside) == damaged);
    }
}

// Every output is checked before the run, and where one still fails after it the save is written first.
TEST_F(ToolFiles, TheSaveOutlivesAFailureOfAnotherOutput) {
    write("game.srm", genuine_save());
    const Outcome refused = run({k_run, path("game.pfi"), "--frames", "5", "--record-hashes", path("nodir/h"),
                                 "--save", path("game.srm")});
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("vantle-run: --record-hashes: '" + path("nodir/h") +
                                  "' cannot be written: its folder '" + path("nodir") + "' does not exist"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("Loaded PFI blob"), std::string::npos) << "nothing ran";
    EXPECT_TRUE(read_file(path("game.srm")) == genuine_save());
#ifndef _WIN32
    // A device that takes no byte fails only when written.
    const Outcome failed = run({k_run, path("game.pfi"), "--frames", "5", "--record-hashes", "/dev/full",
                                "--save", path("game.srm")});
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("vantle-run: cannot write /dev/full"), std::string::npos) << failed.output;
    const std::vector<uint8_t> after = read_file(path("game.srm"));
    ASSERT_EQ(after.size(), image_.size());
    EXPECT_EQ(load16(&after[k_pfi_header + k_record]), 0x1234);
    EXPECT_EQ(after[k_pfi_header + k_mark], 0x42);
#endif
}

TEST_F(ToolFiles, UnusableValuesAreRefusedWithStatus2) {
    const std::string game = path("game.pfi");
    fs::create_directories(dir_ / "folder");
    const std::string folder = path("folder");
    const std::string map = path("game.map");
    write("game.map", "0x00C00100 start\n");
    // A recording whose audio, and one whose new audio, would be a folder.
    write("h", "");
    fs::create_directories(dir_ / "h.audio");
    fs::create_directories(dir_ / "r.audio");
    struct Row {
        std::vector<std::string> command;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{k_run, game, "--frames", "5", "--until", ""},
         "vantle-run: --until needs a value, not an empty one"},
        {{k_run, game, "--frames", "5", "--until", "start", "--exit-code", ""},
         "vantle-run: --exit-code needs a value, not an empty one"},
        {{k_run, game, "--frames", "5", "--save", ""}, "vantle-run: --save needs a value, not an empty one"},
        {{k_run, game, "--frames", "5", "--trace", path("t"), "--trace-range", "0xFFFFFFFF-0"},
         "vantle-run: --trace-range: its low end 0xFFFFFFFF is above its high end 0x00000000"},
        {{k_run, game, "--frames", "5", "--symbols", map, "--trace", path("t"), "--trace-range",
          "start+2-start"},
         "vantle-run: --trace-range: its low end 0x00C00102 <start+0x2> is above its high end 0x00C00100 "
         "<start>"},
        {{k_run, game, "--frames", "5", "--trace", path("t"), "--trace-range", "0x100-"},
         "vantle-run: --trace-range: needs LOW-HIGH, two locations (got '0x100-')"},
        {{k_run, game, "--frames", "5", "--trace", path("t"), "--trace-count", "0"},
         "vantle-run: --trace-count needs a whole number above 0 (got '0')"},
        {{k_run, game, "--frames", "5", "--check-hashes", folder},
         "vantle-run: --check-hashes: '" + folder + "': it is a directory"},
        {{k_run, game, "--frames", "5", "--record-hashes", folder},
         "vantle-run: --record-hashes: '" + folder + "' cannot be written: it is a directory"},
        {{k_run, game, "--frames", "5", "--check-hashes", path("h")},
         "vantle-run: --check-hashes: '" + path("h.audio") + "': it is a directory"},
        {{k_run, game, "--frames", "5", "--record-hashes", path("r")},
         "vantle-run: --record-hashes: '" + path("r.audio") + "' cannot be written: it is a directory"},
        {{k_run, game, "--frames", "5", "--save", folder},
         "vantle-run: --save: '" + folder + "' cannot be written: it is a directory"},
        {{k_run, game, "--frames", "5", "--png", path("nodir/p.png")},
         "vantle-run: --png: '" + path("nodir/p.png") + "' cannot be written: its folder '" + path("nodir") +
             "' does not exist"},
        {{k_run, game, "--frames", "5", "--profile", path("nodir/p")},
         "vantle-run: --profile: '" + path("nodir/p") + ".txt' cannot be written"},
        {{k_run, folder, "--frames", "5"}, "vantle-run: the image: '" + folder + "': it is a directory"},
        {{k_run, game, "--frames", "5", "--symbols", folder},
         "vantle-run: --symbols: '" + folder + "': it is a directory"},
        {{k_run, game, "--frames", "5", "--listing", folder},
         "vantle-run: --listing: '" + folder + "': it is a directory"},
        {{k_run, game, "--frames", "5", "--until", "nowhere"},
         "vantle-run: --until: unknown symbol 'nowhere'"},
        {{k_debug, game, "--script", folder}, "vantle-debug: --script: '" + folder + "': it is a directory"},
        {{k_debug, game, "--symbols", folder},
         "vantle-debug: --symbols: '" + folder + "': it is a directory"},
        {{k_debug, game, "--listing", folder},
         "vantle-debug: --listing: '" + folder + "': it is a directory"},
        {{k_debug, folder}, "vantle-debug: the image: '" + folder + "': it is a directory"},
        {{k_debug, game, "--save", folder},
         "vantle-debug: --save: '" + folder + "' cannot be written: it is a directory"},
        {{k_debug, game, "--script", ""}, "vantle-debug: --script needs a value, not an empty one"},
        {{k_debug, game, "--print-at", "nowhere"}, "vantle-debug: --print-at: unknown symbol 'nowhere'"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(row.command);
        EXPECT_EQ(outcome.status, 2) << row.message << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(row.message), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("Loaded PFI blob"), std::string::npos)
            << "nothing ran: " << row.message;
    }
    // Nothing was written beside the directory given for the hashes.
    EXPECT_FALSE(fs::exists(folder + "-frame-1.png"));
}

#ifndef _WIN32

// The shell's lines that start `command` in the background, its standard input from a pipe that stays
// open, wait until it has loaded the game and run for a moment, then send it `signal` and print its exit
// status.
std::string stop_script(const std::vector<std::string>& command, const std::string& dir, const char* signal,
                        const char* input) {
    std::string line = VANTLE_EMULATOR;
    for (const std::string& word : command)
        line += shell_quoted(word) + " ";
    const std::string fifo = shell_quoted(dir + "/input");
    const std::string out = shell_quoted(dir + "/output");
    return "rm -f " + fifo + "; mkfifo " + fifo + "\n" + line + "<" + fifo + " >" + out + " 2>&1 &\n" +
           "pid=$!\nexec 3>" + fifo + "\n" + "printf '" + input + "' >&3\n" +
           "i=0; while ! grep -q 'Loaded PFI blob' " + out +
           " && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" + "sleep 0.5\nkill -" + signal +
           " $pid\nwait $pid\necho \"status $?\"\nexec 3>&-\ncat " + out + "\n";
}

// Ctrl-C and SIGTERM in the middle of a long run: the run ends, the save is written, and the exit status
// names the signal.
TEST_F(ToolFiles, ASignalEndsTheRunAndTheSaveIsWritten) {
    const std::string save = path("game.srm");
    struct Row {
        const char* tool;
        std::vector<std::string> command;
        const char* input;  // to the monitor's prompt
        bool ran;           // whether the game runs before the signal
        bool breaks_in;     // whether Ctrl-C stops only the guest, which the monitor's own tests show
    };
    const Row rows[] = {
        {"vantle-run", {k_run, path("game.pfi"), "--frames", "100000000", "--save", save}, "", true, false},
        {"vantle-run",
         {k_run, path("game.pfi"), "--frames", "100000000", "--all-reports", "--save", save},
         "",
         true,
         false},
        {"vantle-debug", {k_debug, path("game.pfi"), "--save", save}, "continue 100000000\\n", true, true},
        {"vantle-debug", {k_debug, path("game.pfi"), "--save", save}, "", false, false},
    };
    for (const Row& row : rows) {
        for (const auto& [signal, status] : {std::pair{"TERM", 143}, std::pair{"INT", 130}}) {
            if (row.breaks_in && signal == std::string_view("INT")) continue;
            SCOPED_TRACE(std::string(row.tool) + " " + row.command[3] + " " + row.input + signal);
            fs::remove(save);
            FILE* shell = popen(stop_script(row.command, dir_.string(), signal, row.input).c_str(), "r");
            ASSERT_NE(shell, nullptr);
            const std::string output = read_all(shell);
            pclose(shell);
            EXPECT_NE(output.find(format("status {}\n", status)), std::string::npos) << output;
            EXPECT_NE(output.find(std::string(row.tool) + ": stopped by signal"), std::string::npos)
                << output;
            const std::vector<uint8_t> after = read_file(save);
            ASSERT_EQ(after.size(), image_.size()) << output;
            EXPECT_EQ(load16(&after[k_pfi_header + k_record]), row.ran ? 0x1234 : 0xFFFF);
        }
    }
}

#endif

}  // namespace
}  // namespace vantle::test

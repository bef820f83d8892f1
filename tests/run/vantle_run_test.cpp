#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/little_endian.h"
#include "core/demo_play.h"
#include "core/guest_machine.h"
#include "support/host_io.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using vantle::test::Outcome;

Outcome run_tool(const std::vector<std::string>& args) {
    return vantle::test::run_program(VANTLE_BINARY_DIR "/vantle-run", args);
}

// A scratch folder of its own for each test, removed afterwards.
class VantleRunTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    vantle::test::ScratchDir scratch_;
    const fs::path& dir_ = scratch_.path();
};

TEST_F(VantleRunTest, HelpListsTheOptions) {
    const Outcome outcome = run_tool({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output.rfind("usage: vantle-run IMAGE.pfi --frames N", 0), 0u) << outcome.output;
    for (const char* option : {"--core", "--png", "--wav", "--save", "--set", "--press"}) {
        EXPECT_NE(outcome.output.find(option), std::string::npos) << option;
    }
}

TEST_F(VantleRunTest, CommandLineErrorsExitWithStatus2) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Row> rows = {
        {{}, "no image given"},
        {{"a.pfi"}, "--frames N is required"},
        {{"a.pfi", "--frames"}, "--frames needs a value"},
        {{"a.pfi", "--frames", "0"}, "--frames needs a whole number above 0 (got '0')"},
        {{"a.pfi", "--frames", "12x"}, "--frames needs a whole number above 0 (got '12x')"},
        {{"a.pfi", "--frames", "-3"}, "--frames needs a whole number above 0 (got '-3')"},
        {{"a.pfi", "b.pfi", "--frames", "1"}, "more than one image given: 'b.pfi'"},
        {{"a.pfi", "--frames", "1", "--turbo", "1"}, "unknown option '--turbo'"},
        {{"a.pfi", "--frames", "1", "--set", "vantle_tick_burst"},
         "--set needs KEY=VALUE (got 'vantle_tick_burst')"},
        {{"a.pfi", "--frames", "1", "--set", "=8000"}, "--set needs KEY=VALUE (got '=8000')"},
        {{"a.pfi", "--frames", "1", "--press", "x@3"}, "--press: unknown button 'x'"},
        {{"a.pfi", "--frames", "1", "--press", "start"}, "--press needs BUTTON@FRAME"},
        {{"a.pfi", "--frames", "1", "--press", "start@0"}, "--press needs BUTTON@FRAME"},
        {{"a.pfi", "--frames", "1", "--press", "start@9-3"}, "--press needs BUTTON@FRAME"},
        {{"a.pfi", "--frames", "1", "--press", "start@3-"}, "--press needs BUTTON@FRAME"},
        {{"a.pfi", "--until", "main"}, "--frames N is required, or --until with --timeout-frames"},
        {{"a.pfi", "--frames", "1", "--trace", "t", "--trace-frames", "0"},
         "--trace-frames needs FIRST-LAST"},
        {{"a.pfi", "--frames", "1", "--trace", "t", "--trace-frames", "5-2"},
         "--trace-frames needs FIRST-LAST"},
        {{"a.pfi", "--frames", "1", "--trace-count", "5"},
         "--trace-count, --trace-range and --trace-frames need"},
        {{"a.pfi", "--frames", "1", "--timeout-frames", "x"},
         "--timeout-frames needs a whole number above 0"},
        {{"a.pfi", "--frames", "1", "--profile", "p", "--core", "c.so"},
         "--core, --set and --wav drive the core"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run_tool(row.args);
        EXPECT_EQ(outcome.status, 2) << outcome.output;
        EXPECT_NE(outcome.output.find(std::string("vantle-run: ") + row.message), std::string::npos)
            << outcome.output;
    }
}

// Failures after the command line was accepted: none of them may touch the save file the user gave.
TEST_F(VantleRunTest, FailuresExitNonZeroAndLeaveTheSaveFileAlone) {
    const std::string save = write("game.srm", "earlier save");
    const std::string garbage = write("garbage.pfi", std::string(64, '\0'));
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{path("missing.pfi")}, 1, "vantle-run: cannot read " + path("missing.pfi")},
        {{garbage, "--core", path("missing.so")}, 1, "vantle-run: cannot open " + path("missing.so")},
        {{garbage, "--set", "vantle_turbo=1"}, 2, "vantle-run: the core has no option 'vantle_turbo'"},
        {{garbage, "--set", "vantle_tick_burst=8000"}, 1, "vantle-run: the core could not load " + garbage},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        for (const char* extra : {"--frames", "5", "--save"})
            args.emplace_back(extra);
        args.push_back(save);
        args.insert(args.end(), {"--png", path("last.png"), "--wav", path("audio.wav")});
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, row.status) << outcome.output;
        EXPECT_NE(outcome.output.find(row.message), std::string::npos) << outcome.output;
        EXPECT_EQ(vantle::test::read_text(save), "earlier save");
        EXPECT_FALSE(fs::exists(path("last.png")));
        EXPECT_FALSE(fs::exists(path("audio.wav")));
    }
}

// Scripted presses reach the guest as the handheld's keys, with the A/B swap applied: the key watcher
// programs what its key interrupts saw into the flash, which the save file carries out.
TEST_F(VantleRunTest, ScriptedPressesReachTheGuestsKeyInterrupts) {
    const std::vector<uint8_t> image = vantle::test::guest_image(vantle::test::k_key_watcher);
    const std::string image_path = write("keys.pfi", std::string(image.begin(), image.end()));
    struct Row {
        std::vector<std::string> args;
        uint16_t seen_by_key0;  // 0xFFFF: never raised
        uint16_t seen_by_key1;
    };
    const std::vector<Row> rows = {
        {{"--press", "a@3-4"}, 0xDF, 0xFFFF},
        {{"--press", "b@3"}, 0xFFFF, 0xEF},
        {{"--press", "a@3", "--set", "vantle_swap_ab=on"}, 0xFFFF, 0xEF},
        {{"--press", "a@2", "--press", "b@4"}, 0xDF, 0xEF},
        {{"--press", "up@2-5", "--press", "select@2-5"}, 0xFFFF, 0xFFFF},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {image_path, "--frames", "6", "--save", path("keys.srm")};
        args.insert(args.end(), row.args.begin(), row.args.end());
        fs::remove(path("keys.srm"));
        const Outcome outcome = run_tool(args);
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        const std::vector<uint8_t> save = vantle::test::read_file(path("keys.srm"));
        ASSERT_EQ(save.size(), image.size());
        EXPECT_EQ(vantle::load16(&save[40 + 0x10000]), row.seen_by_key0) << row.args[1];
        EXPECT_EQ(vantle::load16(&save[40 + 0x10002]), row.seen_by_key1) << row.args[1];
    }
}

}  // namespace

// The README's run leaves the same files on every platform: the demo's 600 frames with its press list,
// the PNG of the last picture, the WAV of the audio and the save file, hashed as the native build wrote
// them.
TEST_F(VantleRunTest, DemoRunLeavesTheNativeBuildsFiles) {
    const std::vector<uint8_t> image = vantle::test::demo_image();
    std::vector<std::string> args = {write("demo.pfi", std::string(image.begin(), image.end())),
                                     "--frames",
                                     "600",
                                     "--png",
                                     path("demo.png"),
                                     "--wav",
                                     path("demo.wav"),
                                     "--save",
                                     path("demo.srm")};
    std::istringstream presses(vantle::test::source_file("examples/demo_play.txt"));
    for (std::string press; std::getline(presses, press);)
        args.insert(args.end(), {"--press", press});
    const Outcome outcome = run_tool(args);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::pair<const char*, uint64_t> files[] = {
        {"demo.png", 0xA8A1E605DC81EBA8},
        {"demo.wav", 0x69528B8875C00E1D},
        {"demo.srm", 0x9B74AEB0DDA18BDE},  // the save RAM the core's own frames end on
    };
    for (const auto& [name, hash] : files)
        EXPECT_EQ(vantle::test::fnv1a<uint8_t>(vantle::test::read_file(path(name))), hash) << name;
}

namespace {

// A guest's image and its map, as vantle-asm writes them, in the test's folder.
struct GuestFiles {
    std::string image;
    std::string map;
};

std::string map_text(const vantle::AsmProgram& program) {
    std::string text;
    for (const auto& [name, address] : program.labels)
        text += vantle::format("0x{:08X} {}\n", address, name);
    return text;
}

class TestRunnerTest : public VantleRunTest {
  protected:
    GuestFiles guest(const std::string& name, const vantle::AsmProgram& program) const {
        const std::vector<uint8_t> image = vantle::build_pfi(program, {});
        return {write(name + ".pfi", std::string(image.begin(), image.end())),
                write(name + ".map", map_text(program))};
    }
    std::vector<std::string> demo_presses() const {
        std::vector<std::string> args;
        std::istringstream presses(vantle::test::source_file("examples/demo_play.txt"));
        for (std::string press; std::getline(presses, press);) {
            if (!press.empty()) args.insert(args.end(), {"--press", press});
        }
        return args;
    }
};

TEST_F(TestRunnerTest, TheExitStatusComesFromARegisterWhereTheRunStops) {
    const GuestFiles g = guest("exit", vantle::test::guest_program(R"(
        li      %r5, 42
        ld.w    %r6, 7
done:   jp      done
never:  jp      never
)"));
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const std::vector<Row> rows = {
        {{"--until", "done", "--exit-code", "r5", "--timeout-frames", "5"}, 42, ""},
        {{"--until", "done", "--exit-code", "%r6", "--frames", "5"}, 7, ""},
        {{"--until", "done", "--frames", "5"}, 0, ""},
        {{"--until", "never", "--exit-code", "r5", "--timeout-frames", "3"},
         124,
         "vantle-run: timed out: PC did not reach 0x"},
        {{"--until", "nowhere", "--frames", "3"}, 1, "vantle-run: --until: unknown symbol 'nowhere'"},
        {{"--until", "done", "--exit-code", "r16", "--frames", "3"},
         1,
         "vantle-run: --exit-code: unknown register"},
        {{"--exit-code", "r5", "--frames", "3"}, 2, "vantle-run: --exit-code needs --until"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {g.image, "--symbols", g.map};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, row.status) << args[3] << " " << args[4] << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(row.output), std::string::npos) << outcome.output;
    }
}

TEST_F(TestRunnerTest, AFaultFailsTheRunOnlyWhenAskedTo) {
    const GuestFiles g = guest("fault", vantle::test::guest_program(R"(
        li      %r2, 0x1001
        ld.w    %r1, [%r2]              ; misaligned: a fault stops the CPU
done:   jp      done
)"));
    const Outcome failed = run_tool({g.image, "--frames", "5", "--fail-on-fault"});
    EXPECT_EQ(failed.status, 3) << failed.output;
    EXPECT_NE(failed.output.find("vantle-run: a fault stopped the CPU in frame 1"), std::string::npos)
        << failed.output;
    EXPECT_EQ(run_tool({g.image, "--frames", "5", "--all-reports"}).status, 0);
}

TEST_F(TestRunnerTest, TheHelloExamplePrintsThroughPrintAt) {
    const Outcome outcome = run_tool({VANTLE_BINARY_DIR "/examples/hello.pfi", "--symbols",
                                      VANTLE_BINARY_DIR "/examples/hello.map", "--print-at", "0x1F00",
                                      "--until", "done", "--timeout-frames", "10"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Hello from the handheld!\n0123456789\n"), std::string::npos)
        << outcome.output;
}

TEST_F(TestRunnerTest, ATraceIsBoundedByCountAddressesAndFrames) {
    const GuestFiles g = guest("trace", vantle::test::guest_program(R"(
done:   jp      done
)"));
    struct Row {
        std::vector<std::string> bounds;
        std::size_t lines;
    };
    // The prelude is 4 instructions from 0xC00100 to 0xC00106; then the loop runs until the run ends.
    const std::vector<Row> rows = {
        {{"--trace-count", "3"}, 3},
        {{"--trace-range", "0xC00100-0xC00106"}, 4},
        {{"--trace-range", "start-0xC00104", "--trace-count", "2"}, 2},
        {{"--trace-range", "0xC00100-0xC00106", "--trace-frames", "2-3"}, 0},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {g.image, "--symbols", g.map,        "--frames",
                                         "3",     "--trace",   path("t.txt")};
        args.insert(args.end(), row.bounds.begin(), row.bounds.end());
        ASSERT_EQ(run_tool(args).status, 0);
        const std::string trace = vantle::test::read_text(path("t.txt"));
        EXPECT_EQ(static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n')), row.lines) << trace;
    }
}

// The demo, with its press list, against its own recorded hashes; then a demo whose "H" glyph has one
// more pixel against the same record.
TEST_F(TestRunnerTest, TheHashCheckPassesTheDemoAndCatchesAOnePixelChange) {
    std::string source = vantle::test::source_file("examples/demo.s");
    const GuestFiles demo =
        guest("demo", vantle::assemble(source + vantle::test::source_file("examples/sst39vf.s"),
                                       vantle::test::k_guest_origin));
    const std::string hashes = path("demo.hashes");
    std::vector<std::string> args = {demo.image, "--frames", "120", "--record-hashes", hashes};
    const std::vector<std::string> presses = demo_presses();
    args.insert(args.end(), presses.begin(), presses.end());
    ASSERT_EQ(run_tool(args).status, 0);
    const std::string recorded = vantle::test::read_text(hashes);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 120);

    args[3] = "--check-hashes";
    const Outcome same = run_tool(args);
    EXPECT_EQ(same.status, 0) << same.output;

    const std::size_t glyph = source.find("0x5BED");
    ASSERT_NE(glyph, std::string::npos);
    source.replace(glyph, 6, "0x5BEF");  // row 0, column 1 of the H
    const GuestFiles changed =
        guest("changed", vantle::assemble(source + vantle::test::source_file("examples/sst39vf.s"),
                                          vantle::test::k_guest_origin));
    args[0] = changed.image;
    const Outcome differs = run_tool(args);
    EXPECT_EQ(differs.status, 4) << differs.output;
    const std::size_t named = differs.output.find("vantle-run: frame ");
    ASSERT_NE(named, std::string::npos) << differs.output;
    const std::string frame =
        differs.output.substr(named + 18, differs.output.find(' ', named + 18) - named - 18);
    const std::vector<uint8_t> png = vantle::test::read_file(hashes + "-frame-" + frame + ".png");
    ASSERT_GE(png.size(), 24u);
    // Expected and actual side by side with a 4-pixel gap: 2 x 128 + 4 columns.
    EXPECT_EQ(vantle::load32(png.data() + 16), 0x04010000u);
}

}  // namespace

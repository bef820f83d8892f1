/*
 * Runs the built vantle-run program, and in one test vantle-debug, as a child process, then judges
 * it from outside by its exit status, its output and the files it leaves behind. Each test works
 * in its own scratch folder, which the fixture provides. The later tests use a derived fixture
 * that assembles small guest programs and writes each one as an image with a symbol map, so
 * options can name labels. Many tests are tables of rows run in a loop. The rows of one table
 * share the folder, so a file left by one row is still there for the next.
 */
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

// VANTLE_BINARY_DIR has to be a macro for a string literal, since the path is formed by joining
// adjacent literals at compile time.
Outcome run_tool(const std::vector<std::string>& args) {
    return vantle::test::run_program(VANTLE_BINARY_DIR "/vantle-run", args);
}

// A scratch folder of its own for each test, removed afterwards.
class VantleRunTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }
    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before a child process is given the path. Binary mode keeps a 0x0A byte in an image from
    // being widened on Windows. Writing a name a second time replaces the file.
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
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the usage line has to come before everything else in the output.
    EXPECT_EQ(outcome.output.rfind("usage: vantle-run IMAGE.pfi --frames N", 0), 0u) << outcome.output;
    for (const char* option : {"--core", "--png", "--wav", "--save", "--set", "--press"}) {
        EXPECT_NE(outcome.output.find(option), std::string::npos) << option;
    }
}

// No a.pfi is created for these rows. A missing image ends with status 1, so status 2 here also
// shows that the arguments are judged before the image is opened.
TEST_F(VantleRunTest, CommandLineErrorsExitWithStatus2) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Number and range edges are covered from both sides: 0, a trailing letter and a minus sign
    // for a count, frame 0 for a press because frames count from 1, and ranges that run backwards
    // (9-3, 5-2) or lack their end (3-).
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
        // The message only has to follow the program's prefix somewhere in the output, so a row
        // may give just the beginning of a longer message.
        EXPECT_NE(outcome.output.find(std::string("vantle-run: ") + row.message), std::string::npos)
            << outcome.output;
    }
}

// Failures after the command line was accepted: none of them may touch the save file the user gave.
TEST_F(VantleRunTest, FailuresExitNonZeroAndLeaveTheSaveFileAlone) {
    // The text serves as a marker: the same bytes are expected back after each failed run.
    const std::string save = write("game.srm", "earlier save");
    const std::string garbage = write("garbage.pfi", std::string(64, '\0'));
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The rows fail at successive stages. The garbage image would be refused with status 1 by
    // loading, so the second and third rows also show that the core is opened and its option names
    // are checked before the image is loaded. The last row gives an option the core does have, and
    // so gets as far as the load.
    const std::vector<Row> rows = {
        {{path("missing.pfi")}, 1, "vantle-run: cannot read " + path("missing.pfi")},
        {{garbage, "--core", path("missing.so")}, 1, "vantle-run: cannot open " + path("missing.so")},
        {{garbage, "--set", "vantle_turbo=1"}, 2, "vantle-run: the core has no option 'vantle_turbo'"},
        {{garbage, "--set", "vantle_tick_burst=8000"}, 1, "vantle-run: the core could not load " + garbage},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        // --save comes last in this list because its value, the path of the save file, is pushed
        // right after the loop.
        for (const char* extra : {"--frames", "5", "--save"})
            args.emplace_back(extra);
        args.push_back(save);
        args.insert(args.end(), {"--png", path("last.png"), "--wav", path("audio.wav")});
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, row.status) << outcome.output;
        EXPECT_NE(outcome.output.find(row.message), std::string::npos) << outcome.output;
        EXPECT_EQ(vantle::test::read_text(save), "earlier save");
        EXPECT_FALSE(fs::exists(path("last.png")));
        // The picture and audio paths were passed to the run as well, so their absence shows that
        // a failed start leaves no partial output files.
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
        // 0xDF is 0xFF with bit 5 clear and 0xEF is 0xFF with bit 4 clear. 0xFFFF is what erased
        // flash reads as, so it stands where the guest programmed nothing.
        uint16_t seen_by_key0;  // 0xFFFF: never raised
        uint16_t seen_by_key1;
    };
    // The third row presses a but expects what b gives in the second, which is the swap at work.
    // The last row holds two buttons that raise neither interrupt, so both words stay erased.
    const std::vector<Row> rows = {
        {{"--press", "a@3-4"}, 0xDF, 0xFFFF},
        {{"--press", "b@3"}, 0xFFFF, 0xEF},
        {{"--press", "a@3", "--set", "vantle_swap_ab=on"}, 0xFFFF, 0xEF},
        {{"--press", "a@2", "--press", "b@4"}, 0xDF, 0xEF},
        {{"--press", "up@2-5", "--press", "select@2-5"}, 0xFFFF, 0xFFFF},
    };
    for (const Row& row : rows) {
        // Six frames reach past the latest scripted press, which ends in frame 5.
        std::vector<std::string> args = {image_path, "--frames", "6", "--save", path("keys.srm")};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // All rows save to the same path. Without the removal, a run that wrote nothing would be
        // judged by the values of the row before it.
        fs::remove(path("keys.srm"));
        const Outcome outcome = run_tool(args);
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        const std::vector<uint8_t> save = vantle::test::read_file(path("keys.srm"));
        // The save has the layout and length of the whole image. This has to stop the test on a
        // mismatch, because the reads below index far into the vector.
        ASSERT_EQ(save.size(), image.size());
        // The flash follows a 40-byte header, so this is the 16-bit word at flash offset 0x10000;
        // the other interrupt's word comes right after it at 0x10002. row.args[1] labels a failure
        // with the row's first press, such as a@3-4.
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
    // Each line of the press list becomes the value of its own --press option. getline drops the
    // line break, so one at the end of the file adds no extra entry.
    for (std::string press; std::getline(presses, press);)
        args.insert(args.end(), {"--press", press});
    const Outcome outcome = run_tool(args);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // The hashes cover whole files, so a change in how the PNG or WAV is encoded breaks them just
    // as a change in the picture or sound does.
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
    // Both members are paths of files already written, not their contents.
    std::string image;
    std::string map;
};

// Gives one line per label, the address first: a label done at 0xC00110 becomes "0x00C00110 done".
// The tool reads this through --symbols.
std::string map_text(const vantle::AsmProgram& program) {
    std::string text;
    for (const auto& [name, address] : program.labels)
        text += vantle::format("0x{:08X} {}\n", address, name);
    return text;
}

class TestRunnerTest : public VantleRunTest {
  protected:
    // Image and map come from the same assembled program, so the label addresses fit the code. The
    // name is the stem of both files, and using it again in one test replaces them.
    GuestFiles guest(const std::string& name, const vantle::AsmProgram& program) const {
        const std::vector<uint8_t> image = vantle::build_pfi(program, {});
        return {write(name + ".pfi", std::string(image.begin(), image.end())),
                write(name + ".map", map_text(program))};
    }
    // Skips empty lines, so a blank line in the list does not turn into a --press with an empty
    // value.
    std::vector<std::string> demo_presses() const {
        std::vector<std::string> args;
        std::istringstream presses(vantle::test::source_file("examples/demo_play.txt"));
        for (std::string press; std::getline(presses, press);) {
            if (!press.empty()) args.insert(args.end(), {"--press", press});
        }
        return args;
    }
};

// The register's value is printed, and is the exit status only where a CI cannot mistake it: 0-255 and
// none of the runner's own statuses.
TEST_F(TestRunnerTest, TheExitStatusComesFromARegisterWhereTheRunStops) {
    // Each register holds one case for the exit status: 42, 7 and 0 are usable, 8192 and 280 are
    // too large, and 3, 124 and 143 (128 + 15, SIGTERM) belong to the runner. Too large matters
    // because POSIX keeps only the low 8 bits: 8192 would come out as 0 and pass for success, 280
    // as 24. The guest loops at done for good, so never is a valid symbol that is not reached.
    const GuestFiles g = guest("exit", vantle::test::guest_program(R"(
        li      %r5, 42
        ld.w    %r6, 7
        li      %r7, 0x2000
        li      %r8, 280
        ld.w    %r9, 3
        li      %r10, 124
        ld.w    %r11, 0
        li      %r12, 143
done:   jp      done
never:  jp      never
)"));
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    // A value that cannot be passed on gives status 5, with the value still printed. The register
    // may be written with or without its percent sign, and r16 is already out of range. An empty
    // expected output matches any output, so that row checks the status alone.
    const std::vector<Row> rows = {
        {{"--until", "done", "--exit-code", "r5", "--timeout-frames", "5"},
         42,
         "vantle-run: r5 = 42 (0x0000002A)\n"},
        {{"--until", "done", "--exit-code", "%r6", "--frames", "5"}, 7, "vantle-run: r6 = 7 (0x00000007)\n"},
        {{"--until", "done", "--exit-code", "r11", "--frames", "5"}, 0, "vantle-run: r11 = 0 (0x00000000)\n"},
        {{"--until", "done", "--exit-code", "r7", "--frames", "5"},
         5,
         "vantle-run: r7 = 8192 (0x00002000), which no exit status holds (0-255): exit status 5"},
        {{"--until", "done", "--exit-code", "r8", "--frames", "5"},
         5,
         "r8 = 280 (0x00000118), which no exit"},
        {{"--until", "done", "--exit-code", "r9", "--frames", "5"},
         5,
         "vantle-run: r9 = 3 (0x00000003), the runner's own status for a fault: exit status 5"},
        {{"--until", "done", "--exit-code", "r10", "--frames", "5"},
         5,
         "own status for a timeout: exit status 5"},
        {{"--until", "done", "--exit-code", "r12", "--frames", "5"},
         5,
         "own status for SIGTERM: exit status 5"},
        {{"--until", "done", "--frames", "5"}, 0, ""},
        {{"--until", "never", "--exit-code", "r5", "--timeout-frames", "3"},
         124,
         "vantle-run: timed out: PC did not reach 0x"},
        {{"--until", "nowhere", "--frames", "3"}, 2, "vantle-run: --until: unknown symbol 'nowhere'"},
        {{"--until", "done", "--exit-code", "r16", "--frames", "3"},
         2,
         "vantle-run: --exit-code: unknown register"},
        {{"--exit-code", "r5", "--frames", "3"}, 2, "vantle-run: --exit-code needs --until"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {g.image, "--symbols", g.map};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Outcome outcome = run_tool(args);
        // The first three arguments are the image, --symbols and the map. Even the shortest row
        // adds four, so index 6 exists for each of them; a new row must keep to that.
        EXPECT_EQ(outcome.status, row.status) << args[3] << " " << args[4] << " " << args[6] << "\n"
                                              << outcome.output;
        EXPECT_NE(outcome.output.find(row.output), std::string::npos) << outcome.output;
    }
}

// A fault stops the CPU: the run fails where asked to, or where it waits for a PC the CPU will never
// reach, and names the fault either way.
TEST_F(TestRunnerTest, AFaultFailsTheRunWhenAskedToOrWhenItWaitsForAPC) {
    // 0x1001 is odd, so the word load at bad faults. The code starts at 0xC00108 after the prelude
    // and the li takes 6 bytes, which puts bad at 0xC0010E and done at 0xC00110, the addresses the
    // messages below must show. Adding an instruction before them shifts both.
    const GuestFiles g = guest("fault", vantle::test::guest_program(R"(
        li      %r2, 0x1001
bad:    ld.w    %r1, [%r2]              ; misaligned: a fault stops the CPU
done:   jp      done
)"));
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    // The same fault gives status 0 in the last row, where nothing asks for a failure and no PC is
    // awaited. The second row allows 50 frames but has to end in the first, since a stopped CPU
    // cannot get to done.
    const std::vector<Row> rows = {
        {{"--frames", "5", "--fail-on-fault"},
         3,
         "vantle-run: a fault stopped the CPU in frame 1: bus_fault at 0x00C0010E <bad>\n"},
        {{"--until", "done", "--timeout-frames", "50"},
         3,
         "vantle-run: a fault stopped the CPU in frame 1: bus_fault at 0x00C0010E <bad>; PC did not "
         "reach "
         "0x00C00110 <done>\n"},
        {{"--frames", "5", "--all-reports"}, 0, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {g.image, "--symbols", g.map};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, row.status) << outcome.output;
        EXPECT_NE(outcome.output.find(row.output), std::string::npos) << outcome.output;
        // Keeps a fault apart from a timeout, which would be the wrong reason for an awaited PC
        // that was not reached.
        EXPECT_EQ(outcome.output.find("timed out"), std::string::npos) << outcome.output;
        if (row.status != 0) {
            EXPECT_NE(outcome.output.find("frames 1,"), std::string::npos) << "ran on after the stop\n"
                                                                           << outcome.output;
        }
    }
}

// An empty file is refused with the reason, and an image whose flash is shorter than its header declares
// loads with a notice, by each tool and both of vantle-run's paths.
TEST_F(TestRunnerTest, AnEmptyImageIsRefusedAndAShortOneNoticed) {
    const GuestFiles g = guest("short", vantle::test::guest_program("done:   jp      done\n"));
    const std::string image = vantle::test::read_text(g.image);
    const std::string empty = write("empty.pfi", "");
    // Keeps the 40-byte header and the first 0x1000 bytes of flash, while the header still
    // declares 0x80000. The guest's code lies in the part that is kept, so the --until row can
    // still reach done.
    const std::string cut = write("cut.pfi", image.substr(0, 40 + 0x1000));
    const std::string debug = VANTLE_BINARY_DIR "/vantle-debug";
    struct Row {
        // Empty stands for vantle-run.
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const std::string notice = cut +
                               " holds 0x1000 bytes of flash where its header declares 0x80000; the rest "
                               "reads as erased flash (0xFF)\n";
    const std::vector<Row> rows = {
        {"", {empty, "--frames", "1"}, 1, "vantle-run: cannot load " + empty + ": the file is empty\n"},
        {"",
         {empty, "--frames", "1", "--all-reports"},
         1,
         "vantle-run: cannot load " + empty + ": the file is empty\n"},
        {debug, {empty}, 1, "vantle-debug: cannot load " + empty + ": the file is empty\n"},
        {"", {cut, "--frames", "1"}, 0, "vantle-run: " + notice},
        {"",
         {cut, "--symbols", g.map, "--until", "done", "--timeout-frames", "5"},
         0,
         "vantle-run: " + notice},
        {debug, {cut}, 0, "vantle-debug: " + notice},
        {"", {g.image, "--frames", "1"}, 0, ""},
    };
    for (const Row& row : rows) {
        const Outcome outcome =
            row.program.empty() ? run_tool(row.args) : vantle::test::run_program(row.program, row.args);
        EXPECT_EQ(outcome.status, row.status) << outcome.output;
        EXPECT_NE(outcome.output.find(row.output), std::string::npos) << outcome.output;
        // An empty expected text is found in any output, so the complete image needs this second
        // check: the notice about a short flash must not appear for it.
        if (row.output.empty()) {
            EXPECT_EQ(outcome.output.find("holds"), std::string::npos) << outcome.output;
        }
    }
}

// Uses the image and map found under the build folder's examples, so those have to be built before
// this test runs.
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
        {{"--trace-range", "start-done-2"}, 4},
        {{"--trace-range", "0xC00100-0xC00106", "--trace-frames", "2-3"}, 0},
    };
    // The guest's only label sits at 0xC00108, right behind the prelude, so start-done-2 ends at
    // 0xC00106 and covers the same four instructions as the row with plain addresses. In the third
    // row the range holds three instructions and the count cuts them to two. The last row gives 0
    // because the prelude has already run in frame 1.
    for (const Row& row : rows) {
        std::vector<std::string> args = {g.image, "--symbols", g.map,        "--frames",
                                         "3",     "--trace",   path("t.txt")};
        args.insert(args.end(), row.bounds.begin(), row.bounds.end());
        ASSERT_EQ(run_tool(args).status, 0);
        const std::string trace = vantle::test::read_text(path("t.txt"));
        // A trace has one line per instruction and no heading, so counting line breaks counts
        // instructions. Each run has to replace t.txt, or the lines of earlier rows would add up.
        EXPECT_EQ(static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n')), row.lines) << trace;
    }
}

// The demo, with its press list, against its own recorded hashes; then a demo whose "H" glyph has one
// more pixel against the same record.
TEST_F(TestRunnerTest, TheHashCheckPassesTheDemoAndCatchesAOnePixelChange) {
    // Kept as text and apart from the flash routines, because the changed demos below are made by
    // editing it and assembling again.
    std::string source = vantle::test::source_file("examples/demo.s");
    const GuestFiles demo =
        guest("demo", vantle::assemble(source + vantle::test::source_file("examples/sst39vf.s"),
                                       vantle::test::k_guest_origin));
    const std::string hashes = path("demo.hashes");
    // The steps below change this list in place: index 0 is the image, 2 the number of frames and
    // 3 the record or check option. The presses are appended behind these so that the positions
    // hold.
    std::vector<std::string> args = {demo.image, "--frames", "120", "--record-hashes", hashes};
    const std::vector<std::string> presses = demo_presses();
    args.insert(args.end(), presses.begin(), presses.end());
    ASSERT_EQ(run_tool(args).status, 0);
    const std::string recorded = vantle::test::read_text(hashes);
    // The recording has one line per frame and nothing else.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 120);

    args[3] = "--check-hashes";
    const Outcome same = run_tool(args);
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_NE(same.output.find("vantle-run: 120 frames match " + hashes + "\n"), std::string::npos)
        << same.output;

    // A run of another length than the recording fails, however well its frames match.
    args[2] = "60";
    const Outcome shorter = run_tool(args);
    EXPECT_EQ(shorter.status, 4) << shorter.output;
    EXPECT_NE(shorter.output.find("vantle-run: the run ended after 60 frames, " + hashes +
                                  " holds 120; they match so far\n"),
              std::string::npos)
        << shorter.output;
    args[2] = "121";
    const Outcome longer = run_tool(args);
    EXPECT_EQ(longer.status, 4) << longer.output;
    EXPECT_NE(longer.output.find("vantle-run: frame 121 differs from " + hashes + ": it holds 120 frames\n"),
              std::string::npos)
        << longer.output;
    // Back to the recorded length, so that the changed demos fail for their content and not for
    // their length. The lambda below reads args by reference.
    args[2] = "120";

    // The demo with one change in its source, against the recording: the outcome, and the frame it names.
    const auto changed_demo = [&](const std::string& name, const std::string& from, const std::string& to) {
        // Starts from a fresh copy each time, so one change does not carry over into the next.
        // Only the first match of the searched text is replaced.
        std::string changed = source;
        const std::size_t at = changed.find(from);
        // The lambda returns a value, so it has to use EXPECT: gtest's ASSERT macros leave with a
        // bare return and would not compile here.
        EXPECT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
        args[0] = guest(name, vantle::assemble(changed + vantle::test::source_file("examples/sst39vf.s"),
                                               vantle::test::k_guest_origin))
                      .image;
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, 4) << outcome.output;
        const std::size_t named = outcome.output.find("vantle-run: frame ");
        EXPECT_NE(named, std::string::npos) << outcome.output;
        // 18 is the length of "vantle-run: frame ", so number is where the frame's digits begin.
        // They run to the next space: from "vantle-run: frame 121 differs" the result is "121". It
        // is kept as text because it goes straight into file names.
        const std::size_t number = std::min(named, outcome.output.size()) + 18;
        return std::pair(outcome, outcome.output.substr(number, outcome.output.find(' ', number) - number));
    };

    // A louder tone changes the audio alone: no picture, the first sample that differs and both
    // frames' audio.
    const auto [audio, audio_frame] = changed_demo("loud", ".word 300 ", ".word 301 ");
    // The line break right after audio makes sure that nothing else is listed behind it.
    EXPECT_NE(audio.output.find("frames that match: audio\n"), std::string::npos) << audio.output;
    const std::size_t sample = audio.output.find(": sample ");
    // The numbers follow from the changed word: 26214 x 301 / 300 is about 26301.4.
    EXPECT_EQ(audio.output.find(": sample 0 of 640 is 26301, expected 26214\n"), sample) << audio.output;
    // A picture file is written only for a frame whose picture differs.
    EXPECT_FALSE(fs::exists(hashes + "-frame-" + audio_frame + ".png"));
    for (const char* which : {"-expected.wav", "-actual.wav"}) {
        const std::vector<uint8_t> wav = vantle::test::read_file(hashes + "-frame-" + audio_frame + which);
        ASSERT_GE(wav.size(), 44u) << which;
        // In a WAV with the plain 44-byte header, offset 40 holds the length of the sample data,
        // so header and data together must give the file's size. The check after it rules out a
        // file with a header and no samples.
        EXPECT_EQ(vantle::load32(wav.data() + 40) + 44, wav.size()) << which;
        EXPECT_GT(wav.size(), 44u) << which;
    }

    // The two values differ in a single bit, 0x0002, which is one pixel.
    const auto [differs, frame] = changed_demo("changed", "0x5BED", "0x5BEF");  // row 0, column 1 of the H
    EXPECT_NE(differs.output.find("frames that match: picture\n"), std::string::npos) << differs.output;
    const std::vector<uint8_t> png = vantle::test::read_file(hashes + "-frame-" + frame + ".png");
    // A PNG has 8 bytes of signature, then the length and type of its first chunk, 4 bytes each.
    // The width therefore starts at offset 16 and the height ends at 24.
    ASSERT_GE(png.size(), 24u);
    // Expected and actual side by side with a 4-pixel gap: 2 x 128 + 4 columns.
    EXPECT_EQ(vantle::load32(png.data() + 16), 0x04010000u);
}

}  // namespace

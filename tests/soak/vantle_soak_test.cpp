/*
 * Runs the built vantle-soak program and checks its summary, its repeatability and its failure
 * statuses. The first two tests depend on the wording of the summary line, one by parsing its
 * counts and the other by comparing everything before the resident sizes, so a change to that line
 * must be made here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/host_io.h"

namespace {

using vantle::test::Outcome;

Outcome run_soak(const std::vector<std::string>& args) {
    return vantle::test::run_program(VANTLE_BINARY_DIR "/vantle-soak", args);
}

// The summary line up to the resident sizes: everything in it that a seed decides.
std::string counts(const std::string& output) {
    return output.substr(0, output.find(", RSS"));
}

// Under the sanitizers a leak anywhere, core or tool, fails this run at exit.
TEST(VantleSoak, TwoHundredCyclesKeepTheMemoryBounded) {
    const Outcome outcome = run_soak({"--cycles", "200", "--seed", "1"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    unsigned long long frames = 0, refused = 0, resets = 0, restarts = 0;
    // The result is the number of values converted, so 4 means the text matched as far as the
    // restart count. The literal 200 has to agree with the --cycles argument.
    ASSERT_EQ(
        std::sscanf(outcome.output.c_str(),
                    "cycles 200, frames %llu, loads failed as expected %llu, resets %llu, restarts %llu",
                    &frames, &refused, &resets, &restarts),
        4)
        << outcome.output;
    // Every kind of step took place.
    EXPECT_GE(frames, 200u);
    // These counts need only be above zero, while the restarts are held to an exact number, which
    // must be checked again if the cycles or the seed change.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(resets, 0u);
    EXPECT_EQ(restarts, 7u);
}

TEST(VantleSoak, ASeedReplaysTheSameRun) {
    const Outcome first = run_soak({"--cycles", "30", "--seed", "7"});
    const Outcome second = run_soak({"--cycles", "30", "--seed", "7"});
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(second.status, 0) << second.output;
    // Resident sizes can differ between two runs of the same work, so they are cut off first.
    // Without a ", RSS" in the output, counts() returns all of it.
    EXPECT_EQ(counts(first.output), counts(second.output));
}

TEST(VantleSoak, FailuresExitNonZeroWithAMessage) {
    // The soak program itself serves as the bad image: it is sure to exist when these tests can
    // run at all, so the failure comes from the core and not from reading the file.
    const std::string garbage = VANTLE_BINARY_DIR "/vantle-soak";  // not a PFI image
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Command line errors give 2. Failures after that, from a missing file up to a refused demo in
    // the first cycle, give 1.
    const std::vector<Row> rows = {
        {{}, 2, "--cycles N is required"},
        {{"--cycles"}, 2, "--cycles needs a value"},
        {{"--cycles", "0"}, 2, "--cycles needs a whole number above 0 (got '0')"},
        {{"--cycles", "-3"}, 2, "--cycles needs a whole number above 0 (got '-3')"},
        {{"--cycles", "1", "--seed", "x"}, 2, "--seed needs a whole number (got 'x')"},
        {{"--cycles", "1", "--turbo"}, 2, "unknown option '--turbo'"},
        {{"--cycles", "1", "--core", "/nonexistent/core.so"}, 1, "cannot open /nonexistent/core.so"},
        {{"--cycles", "1", "--demo", "/nonexistent/demo.pfi"}, 1, "cannot read /nonexistent/demo.pfi"},
        {{"--cycles", "1", "--demo", garbage}, 1, "cycle 1: the core refused the demo"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run_soak(row.args);
        EXPECT_EQ(outcome.status, row.status) << outcome.output;
        EXPECT_NE(outcome.output.find("vantle-soak: " + row.message), std::string::npos) << outcome.output;
    }
}

}  // namespace

// The monitor refuses what vantle-run refuses, with one line, and the session goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/host_io.h"
#include "support/scratch_dir.h"
#include "workbench/debugger.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

namespace fs = std::filesystem;

TEST(MonitorRefusals, ATraceOfNothingOrIntoAFolderIsRefused) {
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    const std::string file = (dir / "t.txt").string();
    // The count is checked before anything is opened: the named file must still be absent after
    // the refusal.
    EXPECT_EQ(debugger.execute("trace " + file + " 0"), "trace: trace needs a count above 0\n");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(debugger.execute("trace " + dir.string()),
              "trace: '" + dir.string() + "' cannot be written: it is a directory\n");
    // A missing folder is not created on the caller's behalf; the answer names both the file and
    // the folder that is absent.
    EXPECT_EQ(debugger.execute("trace " + (dir / "no" / "t.txt").string() + " 5"),
              "trace: '" + (dir / "no" / "t.txt").string() + "' cannot be written: its folder '" +
                  (dir / "no").string() + "' does not exist\n");
    EXPECT_EQ(debugger.execute("trace " + file + " 5"), "tracing at most 5 instructions to " + file + "\n");
    // Seven steps run against a limit of 5, so the five lines counted below show that the limit
    // ended the trace. The same debugger gave the refusals above, so they must leave it able to
    // trace.
    EXPECT_EQ(debugger.execute("step 7").substr(0, 2), "0x");
    EXPECT_EQ(debugger.execute("trace off"), "trace off\n");
    const std::string trace = read_text(file);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 5) << trace;
}

}  // namespace
}  // namespace vantle::test

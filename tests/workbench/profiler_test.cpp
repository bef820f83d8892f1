// The profiler under call patterns no real program has: a routine that jumps back to its caller instead
// of returning, and a recursion deeper than the paths go.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "workbench/debugger.h"
#include "workbench/probe.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

// Every pass calls `state`, which jumps back instead of returning: the calls under way grow without end.
constexpr std::string_view k_never_returns = R"(
loop:   call    state
        nop
state:  jp      loop
)";

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The most functions on one line of a folded profile.
std::size_t deepest(const std::string& folded) {
    std::size_t most = 0;
    for (std::size_t at = 0; at < folded.size();) {
        const std::size_t end = folded.find('\n', at);
        most =
            std::max<std::size_t>(most, std::count(folded.begin() + static_cast<std::ptrdiff_t>(at),
                                                   folded.begin() + static_cast<std::ptrdiff_t>(end), ';') +
                                            1);
        at = end + 1;
    }
    return most;
}

TEST(ProfilerBounds, AGuestThatNeverReturnsProfilesInBoundedMemory) {
    const LabelledGuest g = labelled_guest(k_never_returns);
    Probe probe(*g.machine, g.symbols);
    const uint64_t start = g.machine->cycle_counter();
    probe.start_profile();
    for (int f = 0; f < 5; ++f)
        g.machine->run_frame({});
    const std::string folded = probe.profile().folded(g.symbols);
    // As deep as the paths go, and no deeper: one path a level, however many calls came after.
    EXPECT_EQ(lines(folded), Profiler::k_max_depth);
    EXPECT_EQ(deepest(folded), Profiler::k_max_depth);
    EXPECT_LE(probe.frames().size(), Profiler::k_max_depth);
    for (int f = 0; f < 5; ++f)
        g.machine->run_frame({});
    probe.stop_profile();
    const Profiler& profile = probe.profile();
    EXPECT_EQ(lines(profile.folded(g.symbols)), Profiler::k_max_depth);
    EXPECT_EQ(profile.total(), g.machine->cycle_counter() - start);

    std::map<std::string, Profiler::FunctionCycles> by_name;
    for (const Profiler::FunctionCycles& f : profile.functions())
        by_name[g.symbols.name_at(f.function)] = f;
    ASSERT_EQ(by_name.size(), 2u);
    // Every call is counted, and the cycles of the recursion once.
    EXPECT_GT(by_name["state"].calls, 100 * Profiler::k_max_depth);
    EXPECT_EQ(by_name["state"].inclusive, by_name["state"].self);
    EXPECT_EQ(by_name["start"].inclusive, profile.total());
    EXPECT_NE(profile.flame_graph(g.symbols).find("<title>state ("), std::string::npos);
}

// Deeper than the paths go, then all the way back: the calls past the deepest level return first, and
// the code after the outermost call is charged where it runs.
TEST(ProfilerBounds, ARecursionDeeperThanThePathsUnwinds) {
    const LabelledGuest g = labelled_guest(R"(
        li      %r0, 0x110000           ; 5000 return addresses need external RAM
        ld.w    %sp, %r0
        li      %r1, 5000
        call    f
done:   jp      done
f:      sub     %r1, 1
        jreq    back
        call    f
back:   ret
)");
    Probe probe(*g.machine, g.symbols);
    probe.start_profile();
    const uint64_t start = g.machine->cycle_counter();
    for (int f = 0; f < 3; ++f)
        g.machine->run_frame({});
    EXPECT_EQ(MachineDebug(*g.machine).cpu().pc & ~1u, g.at("done"));
    EXPECT_TRUE(probe.frames().empty());
    probe.stop_profile();
    const Profiler& profile = probe.profile();
    EXPECT_EQ(profile.total(), g.machine->cycle_counter() - start);
    std::map<std::string, Profiler::FunctionCycles> by_name;
    for (const Profiler::FunctionCycles& f : profile.functions())
        by_name[g.symbols.name_at(f.function)] = f;
    EXPECT_EQ(by_name["f"].calls, 5000u);
    EXPECT_EQ(by_name["f"].inclusive, by_name["f"].self);
    EXPECT_EQ(by_name["f"].self + by_name["start"].self, profile.total());
    // The spin at `done`, most of the three frames, runs outside any call.
    EXPECT_GT(by_name["start"].self, profile.total() / 2);
    EXPECT_EQ(deepest(profile.folded(g.symbols)), Profiler::k_max_depth);
}

// The monitor's profile of such a guest: the report comes, and the session goes on.
TEST(ProfilerBounds, TheMonitorReportsANeverReturningGuestAndGoesOn) {
    const LabelledGuest g = labelled_guest(k_never_returns);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    EXPECT_EQ(debugger.execute("profile start").rfind("profiling from cycle ", 0), 0u);
    EXPECT_EQ(debugger.execute("continue 3").rfind("no stop in 3 frames\n", 0), 0u);
    const std::string table = debugger.execute("profile report");
    EXPECT_NE(table.find("  state\n"), std::string::npos) << table;
    EXPECT_NE(table.find("total "), std::string::npos) << table;
    EXPECT_EQ(debugger.execute("cycles").rfind("cycle ", 0), 0u);
    EXPECT_FALSE(debugger.quit());
}

}  // namespace
}  // namespace vantle::test

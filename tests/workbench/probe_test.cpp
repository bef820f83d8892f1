/*
 * Checks the cycle profile and the instruction trace that a Probe takes from a running Machine.
 * Guests are assembled from text, and their labels give the addresses where a trace or a run
 * begins or ends. The probe is attached and told what to record before the machine runs. The
 * profile is compared with cycles counted outside the probe, through the machine's own counter,
 * and the trace with its exact text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/scratch_dir.h"
#include "workbench/probe.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

// Runs frames until the probe stops the machine; fails after `frames` without a stop.
void run_to_stop(Machine& machine, Probe& probe, int frames = 10) {
    // The frame limit keeps a goal that is never reached from hanging the test. A failed ASSERT
    // returns from this helper only, so the calling test still carries on.
    for (int f = 0; f < frames; ++f) {
        if (!machine.run_frame({})) {
            ASSERT_TRUE(probe.take_stop().has_value());
            return;
        }
    }
    FAIL() << "no stop in " << frames << " frames";
}

// The loop makes ten rounds, %r1 going from 0 to 10. In each, f is called once directly and once
// through g, so f has 20 calls and g has 10. g_end only marks where g's code ends.
constexpr std::string_view k_two_functions = R"(
        ld.w    %r1, 0
loop:   call    f
        call    g
        add     %r1, 1
        cmp     %r1, 10
        jrne    loop
done:   jp      done
f:      ld.w    %r2, 1
        ret
g:      ld.w    %r3, 2
        call    f
        ret
g_end:
)";

TEST(ProfilerTest, TwoFunctionsGetTheirCallsAndCycles) {
    // The oracle: the same guest an instruction at a time, each instruction's cycles counted to the
    // function whose code it is.
    const LabelledGuest oracle = labelled_guest(k_two_functions);
    std::map<std::string, uint64_t> own;
    const uint64_t start = oracle.machine->cycle_counter();
    while (MachineDebug(*oracle.machine).cpu().pc != oracle.at("done")) {
        // Both pc and the counter are read before the step, so a call's cycles go to the caller
        // and a ret's to the function it leaves.
        const uint32_t pc = MachineDebug(*oracle.machine).cpu().pc;
        const uint64_t before = oracle.machine->cycle_counter();
        oracle.machine->step();
        const char* name = pc >= oracle.at("g") && pc < oracle.at("g_end") ? "g"
                           : pc >= oracle.at("f") && pc < oracle.at("g")   ? "f"
                                                                           : "start";
        own[name] += oracle.machine->cycle_counter() - before;
    }
    const uint64_t run = oracle.machine->cycle_counter() - start;

    const LabelledGuest g = labelled_guest(k_two_functions);
    Probe probe(*g.machine, g.symbols);
    probe.start_profile();
    // The goal is the address where the oracle's loop ended, so both runs cover the same
    // instructions and their cycles can be compared exactly.
    probe.set_goal({Goal::Kind::address, 0, 0, g.at("done")});
    run_to_stop(*g.machine, probe);
    probe.stop_profile();
    const Profiler& profile = probe.profile();
    EXPECT_EQ(profile.total(), run);

    std::map<std::string, Profiler::FunctionCycles> by_name;
    for (const Profiler::FunctionCycles& f : profile.functions())
        by_name[g.symbols.name_at(f.function)] = f;
    // Fatal on a mismatch, since indexing by_name below would add an entry for a function that is
    // not there.
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["f"].calls, 20u);
    EXPECT_EQ(by_name["g"].calls, 10u);
    EXPECT_EQ(by_name["start"].calls, 0u);
    for (const char* name : {"f", "g", "start"})
        EXPECT_EQ(by_name[name].self, own[name]) << name;
    // Half of f's calls come from g.
    EXPECT_EQ(by_name["g"].inclusive, own["g"] + own["f"] / 2);
    EXPECT_EQ(by_name["f"].inclusive, own["f"]);
    EXPECT_EQ(by_name["start"].inclusive, run);
    // Each line is a call path with the cycles spent at its end, so f appears once under start and
    // once under g, and the four numbers add up to run.
    EXPECT_EQ(profile.folded(g.symbols), format("start {}\nstart;f {}\nstart;g {}\nstart;g;f {}\n",
                                                own["start"], own["f"] / 2, own["g"], own["f"] / 2));
}

TEST(ProfilerTest, TheDemosProfileAddsUpToTheCyclesRun) {
    const AsmProgram program =
        assemble(source_file("examples/demo.s") + source_file("examples/sst39vf.s"), k_guest_origin);
    const std::unique_ptr<Machine> machine = load_machine(build_pfi(program, {}));
    Symbols symbols;
    for (const auto& [name, address] : program.labels)
        symbols.add(name, address);
    Probe probe(*machine, symbols);
    for (int f = 0; f < 5; ++f)
        machine->run_frame({});
    const uint64_t start = machine->cycle_counter();
    probe.start_profile();
    for (int f = 0; f < 30; ++f)
        machine->run_frame({});
    const Profiler& profile = probe.profile();
    EXPECT_EQ(profile.total(), machine->cycle_counter() - start);
    uint64_t self = 0;
    for (const Profiler::FunctionCycles& f : profile.functions())
        self += f.self;
    EXPECT_EQ(self, profile.total());
    // The tick interrupt runs once a frame.
    const std::string table = profile.table(symbols);
    // Thirty profiled frames give a count of 30; the blanks before it keep a longer number that
    // ends in 30 from matching.
    EXPECT_NE(table.find("           30"), std::string::npos) << table;
    EXPECT_NE(profile.flame_graph(symbols).find("<title>tick_isr ("), std::string::npos);
}

std::string read_all(std::FILE* file) {
    // The stream was just written to, and C requires a repositioning before the same stream is
    // read.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(TraceTest, AKnownSnippetsLines) {
    const LabelledGuest g = labelled_guest(R"(
        li      %r0, 0x434              ; vector 13, taken by int 1
        li      %r1, handler
        ld.w    [%r0], %r1
first:  ld.w    %r1, 5
        cmp     %r1, 5
        li      %r3, 0x100000
        ld.w    [%r3], %r1
        ld.w    %r4, [%r3]+
        int     1
done:   jp      done
handler:
        reti
)");
    // A named file: Windows makes std::tmpfile's in the drive's root, which may not be writable.
    const ScratchDir scratch;
    const std::string path = scratch.file("trace.txt");
    std::FILE* file = std::fopen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    Probe probe(*g.machine, g.symbols);
    // The range takes in its upper end: handler's reti is in the expected text, while the setup
    // before first is not. The run stops before done executes, so it has no line. Each line opens
    // with the cycle at which its instruction starts: the store at 48 takes 3 to fetch and 8 to
    // write, so the next starts at 59.
    probe.trace_to(file, 100, g.at("first"), g.at("handler"));
    probe.set_goal({Goal::Kind::address, 0, 0, g.at("done")});
    run_to_stop(*g.machine, probe);
    // Flash fetches cost 3 cycles at the power-on waits, an external-RAM word 6 to read and 8 to write.
    EXPECT_EQ(
        read_all(file),
        "33 0x00C00116 <first>  6C51  ld.w %r1, 5 r1=0x00000005\n"
        "36 0x00C00118 <first+0x2>  6851  cmp %r1, 5 z=1\n"
        "39 0x00C0011A <first+0x4>  C002  ext 2\n"
        "42 0x00C0011C <first+0x6>  C000  ext 0\n"
        "45 0x00C0011E <first+0x8>  6C03  ld.w %r3, 0 r3=0x00100000\n"
        "48 0x00C00120 <first+0xA>  3C31  ld.w [%r3], %r1 [w4 0x00100000=0x5]\n"
        "59 0x00C00122 <first+0xC>  3134  ld.w %r4, [%r3]+ r3=0x00100004 r4=0x00000005 [r4 0x00100000=0x5]\n"
        "68 0x00C00124 <first+0xE>  0481  int 1 sp=0x00001FF8 [r4 0x00000434=0xC00128] "
        "[w4 0x00001FFC=0xC00126] [w4 0x00001FF8=0x2]\n"
        "71 interrupt 13 -> 0x00C00128 <handler>\n"
        "71 0x00C00128 <handler>  04C0  reti sp=0x00002000 [r4 0x00001FF8=0x2] [r4 0x00001FFC=0xC00126]\n");
    std::fclose(file);
}

}  // namespace
}  // namespace vantle::test

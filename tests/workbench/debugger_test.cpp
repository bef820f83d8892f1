/*
 * Drives the debugger with text commands against small assembled guests and compares its answers
 * with text built from each guest's own labels. `play` takes rows of a command and its expected
 * answer; a row that ends in `true` gives only the start of the answer. The rows of one test share
 * a session, so breakpoints, the calls seen so far and the command an empty line repeats carry
 * over, and the order of the rows matters. Registers, cycles and the pc are read from the machine
 * where the text alone would prove too little. The last test compares a debugged machine with one
 * that simply ran.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diag/text_format.h"
#include "monitor_session.h"
#include "support/machine_access.h"
#include "workbench/debugger.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

// Stops, `bt` and `finish` have to agree through one call and one interrupt. A call's frame is
// named at the call itself (callsite), an interrupt's at the address where the code resumes
// (back). `finish` runs until the innermost frame is gone: to `after` for the call, to `back` for
// the interrupt.
TEST(DebuggerTest, BreakStepNextAndFinishAcrossACallAndAnInterrupt) {
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // `step` follows control wherever the instruction sends it: from intsite it lands on handler,
    // not on back. The breakpoint at twice stays set for the whole walk and is deleted only at the
    // end.
    play(debugger, {
                       {"break twice", "breakpoint 1 at " + g.where("twice") + "\n"},
                       {"info break", "1 break " + g.where("twice") + "\n"},
                       {"continue", "breakpoint 1\n" + g.where("twice") + "  ", true},
                       {"bt", format("#0  {}\n#1  {}  call\n", g.where("twice"), g.where("callsite"))},
                       {"finish", g.where("after") + "  ", true},
                       {"bt", "#0  " + g.where("after") + "\n"},
                       {"step", g.where("intsite") + "  ", true},
                       {"step", g.where("handler") + "  ", true},
                       {"bt", format("#0  {}\n#1  {}  interrupt 12\n", g.where("handler"), g.where("back"))},
                       {"finish", g.where("back") + "  ", true},
                       {"delete 1", "deleted 1\n"},
                       {"info break", "no breakpoints or watchpoints\n"},
                   });
    // The body of twice is `add %r1, %r1`, so r1 shows that the doubling took effect; the answers
    // above show only where the CPU stood.
    EXPECT_EQ(MachineDebug(*g.machine).value("r1"), 6u);
    EXPECT_EQ(MachineDebug(*g.machine).value("r9"), 9u);
}

// A frame ends between instructions, with the one before it still to be accounted for: a step from there
// runs one instruction all the same.
TEST(DebuggerTest, AStepAfterAFrameRunsAnInstruction) {
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    play(debugger, {{"frame 1", "frame 1, cycle ", true}});
    // The guest ends up waiting at done, so the address in the step's answer would be the same if
    // no instruction had run. The cycle line tells the two apart: it has to differ after the step.
    const std::string at_frame_end = debugger.execute("cycles");
    play(debugger, {{"step", g.where("done") + "  ", true}});
    EXPECT_NE(debugger.execute("cycles"), at_frame_end);
}

// Where `step` would enter twice and handler, `next` lets them run to their end and stops behind
// them, at after and at back. The single frame in `bt` shows that what was entered on the way has
// also been taken off the call list.
TEST(DebuggerTest, NextStepsOverACallAndAnInterrupt) {
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    play(debugger, {
                       {"until callsite", g.where("callsite") + "  ", true},
                       {"next", g.where("after") + "  ", true},
                       {"next", g.where("intsite") + "  ", true},
                       {"next", g.where("back") + "  ", true},
                       {"bt", "#0  " + g.where("back") + "\n"},
                   });
    // The stop at back would read the same if the interrupt had been skipped, so a register is
    // checked as well.
    EXPECT_EQ(MachineDebug(*g.machine).value("r9"), 9u);
}

// Each frame once, where it stands: the current code, then each caller at its call or where its interrupt
// was taken, down to the outermost code.
TEST(DebuggerTest, BtNamesEachFrameOnceDownToTheOutermostCode) {
    // The trap table starts at 0x400 with 4 bytes for each vector, so vector 12 has its entry at
    // 0x400 + 12 * 4 = 0x430. The entry must be stored before main runs, because inner raises the
    // interrupt two calls deep.
    const LabelledGuest g = labelled_guest(R"(
        li      %r0, 0x430              ; vector 12, taken by int 0
        li      %r1, handler
        ld.w    [%r0], %r1
main:   call    outer
done:   jp      done
outer:  call    inner
        ret
inner:  int     0
        ret
handler:
        reti
)");
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // The interrupt's frame is inner+2, the instruction after the 2-byte `int 0`, while the calls
    // are shown at outer and main, where they were made. The first `finish` leaves the handler and
    // the second leaves inner, so the last `bt` has only outer+2, the return still to run, and
    // main.
    play(
        debugger,
        {
            {"break handler", "breakpoint 1 at " + g.where("handler") + "\n"},
            {"continue", "breakpoint 1\n" + g.where("handler") + "  ", true},
            {"bt", format("#0  {}\n#1  {}  interrupt 12\n#2  {}  call\n#3  {}  call\n", g.where("handler"),
                          describe(g.at("inner") + 2, g.symbols), g.where("outer"), g.where("main"))},
            {"finish", describe(g.at("inner") + 2, g.symbols) + "  ", true},
            {"finish", describe(g.at("outer") + 2, g.symbols) + "  ", true},
            {"bt", format("#0  {}\n#1  {}  call\n", describe(g.at("outer") + 2, g.symbols), g.where("main"))},
        });
}

// With the listing beside the map, stops, disas, bt and the trace name each address's source line; disas
// and stops show an EXT-prefixed instruction as one, and name their targets.
TEST(DebuggerTest, TheListingShowsTheSourceOfEachStopAndLine) {
    // Declared first and so destroyed last: the folder outlives the debugger, which writes its
    // trace there.
    const ScratchDir scratch;
    const LabelledGuest g = listed_guest(R"(
        li      %r1, 0x40282            ; ext, ext, ld.w
loop:   call    sum
        jp      loop
sum:    add     %r1, 1
        ret
)",
                                         scratch);
    // The expected lines quote this path, as the source position names the file in full.
    const std::string guest = scratch.file("guest.s");
    const auto at = [&](std::string_view label, uint32_t offset) {
        return describe(g.at(label) + offset, g.symbols);
    };
    // The whole line for a stop at sum: address, code word, instruction, then file, line number
    // and source text. It is expected from `continue`, from `step 4` and in the marked row of
    // `disas`, so all three must print it alike.
    const std::string sum =
        format("{}  6011  add %r1, 1  ; {}:8  sum:    add     %r1, 1\n", g.where("sum"), guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // `disas start 7` counts instructions, not halfwords: the two `li` take three halfwords each,
    // so 7 rows cover 11 halfwords. The row at the pc opens with `=> ` in place of three spaces.
    // `step 4` runs add, ret, jp and call and is back at sum, where breakpoint 1 is announced
    // again. The trace's limit of 4 just holds those, and `trace off` comes before the file is
    // read.
    play(debugger,
         {
             {"break sum", "breakpoint 1 at " + g.where("sum") + "\n"},
             {"continue", "breakpoint 1\n" + sum},
             {"bt",
              format("#0  {}  ; {}:8  sum:    add     %r1, 1\n#1  {}  call  ; {}:6  loop:   call    sum\n",
                     g.where("sum"), guest, g.where("loop"), guest)},
             {"disas start 7",
              format("   {}  C000 C080 6C00  li %r0, 0x2000  ; {}:2  start:  li      %r0, 0x2000\n"
                     "   {}  A001  ld.w %sp, %r0  ; {}:3  ld.w    %sp, %r0\n"
                     "   {}  C000 D00A 6C21  li %r1, 0x40282  ; {}:5  li      %r1, 0x40282            ; ext, "
                     "ext, ld.w\n"
                     "   {}  1C02  call {}  ; {}:6  loop:   call    sum\n"
                     "   {}  1EFF  jp {}  ; {}:7  jp      loop\n"
                     "=> {}"
                     "   {}  0640  ret  ; {}:9  ret\n",
                     g.where("start"), guest, at("start", 6), guest, at("start", 8), guest, g.where("loop"),
                     g.where("sum"), guest, at("loop", 2), g.where("loop"), guest, sum, at("sum", 2), guest)},
             {"trace " + scratch.file("trace.txt") + " 4",
              "tracing at most 4 instructions to " + scratch.file("trace.txt") + "\n"},
             {"step 4", "breakpoint 1\n" + sum},
             {"trace off", "trace off\n"},
         });
    // The trace is a text file: read as one, its lines end in '\n' on every host.
    std::ifstream trace_file(scratch.file("trace.txt"));
    // Stream buffer iterators keep spaces and line ends; formatted input would skip them and the
    // comparison would fail.
    const std::string trace{std::istreambuf_iterator<char>(trace_file), std::istreambuf_iterator<char>()};
    // The trace opens at cycle 24, after the eight halfwords from start to the call, and each line
    // starts 3 cycles after the one before. The stack word is the call's return address: loop is
    // 14 bytes after start at 0xC00100, and the 2-byte call makes it 0xC00110. The call stores it
    // at 0x1FFC, just under the initial sp of 0x2000, and ret reads it back.
    EXPECT_EQ(
        trace,
        format("24 {}  6011  add %r1, 1 r1=0x00040283  ; {}:8  sum:    add     %r1, 1\n"
               "27 {}  0640  ret sp=0x00002000 [r4 0x00001FFC=0xC00110]  ; {}:9  ret\n"
               "30 {}  1EFF  jp {}  ; {}:7  jp      loop\n"
               "33 {}  1C02  call {} sp=0x00001FFC [w4 0x00001FFC=0xC00110]  ; {}:6  loop:   call    sum\n",
               g.where("sum"), guest, at("sum", 2), guest, at("loop", 2), g.where("loop"), guest,
               g.where("loop"), g.where("sum"), guest));
}

// A stop between a prefix and the word it widens shows the instruction from its first prefix.
TEST(DebuggerTest, AStopInsideAPrefixedInstructionShowsItWhole) {
    const LabelledGuest g = labelled_guest(R"(
wide:   li      %r1, 0x40282
done:   jp      done
)");
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    const std::string wide = g.where("wide") + "  C000 D00A 6C21  li %r1, 0x40282\n";
    // The instruction is three halfwords long, at wide, wide+2 and wide+4, so the second and third
    // stops are inside it. `disas` puts its mark on the row of wide although the pc is at wide+4.
    // The stop at done shows that the halves still executed as one unit and the next instruction
    // is displayed by itself.
    play(debugger, {
                       {"until wide", wide},
                       {"until wide+2", wide},
                       {"until wide+4", wide},
                       {"disas wide 1", "=> " + wide},
                       {"until done", g.where("done") + "  1E00  jp " + g.where("done") + "\n"},
                   });
}

// r1 counts up to 5, then the guest waits; or down from 0 for ever; or up to 5 again, storing each count at
// `counter` and comparing it with 5 (n and c set below 5). A negative value compares as a signed number.
TEST(DebuggerTest, AConditionalBreakpointStopsOnlyWhenItHolds) {
    // The breakpoint is on loop, so its condition is tested before the add: the first arrival sees
    // r1 at 0, each later one the count left by the pass before. A stop at 3 therefore comes after
    // three full passes.
    constexpr std::string_view k_up = R"(
        ld.w    %r1, 0
loop:   add     %r1, 1
        cmp     %r1, 5
        jrne    loop
done:   jp      done
)";
    constexpr std::string_view k_stored = R"(
        .equ    counter, 0x1000
        .equ    limit, 3
        ld.w    %r1, 0
        li      %r2, counter
loop:   add     %r1, 1
        ld.w    [%r2], %r1
        cmp     %r1, 5
        jrne    loop
done:   jp      done
)";
    // Arrivals at loop see r1 as 0, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD. `r1 < -2` first holds at
    // the last of these, read as -3. `r1 < 0xFFFFFFFE` holds at once, since 0 is the smaller
    // unsigned number.
    constexpr std::string_view k_down = R"(
        ld.w    %r1, 0
loop:   sub     %r1, 1
        jp      loop
)";
    struct Row {
        std::string_view guest;
        std::string condition;
        uint32_t r1;
    };
    // The flag rows see the flags of the `cmp` in the pass before: after 1 - 5 the result is
    // negative, so `n` stops at 1. In the last row r1 at 2 does not stop, because the byte is 2,
    // not below 2, and r1 is not yet `limit`; at 3 the second alternative holds.
    const Row rows[] = {
        {k_up, "r1 == 3", 3},
        {k_down, "r1 < -2", 0xFFFFFFFD},
        {k_down, "r1 < 0xFFFFFFFE", 0},
        {k_stored, "r1 == limit", 3},
        {k_stored, "[counter] == 2", 2},
        {k_stored, "byte [counter] >= 4", 4},
        {k_stored, "half [0x1000] == 3 && r1 == 3", 3},
        {k_stored, "[r2] == 4", 4},
        {k_stored, "r1 == 9 || [counter] == 1", 1},
        {k_stored, "n", 1},
        {k_stored, "c && r1 >= 2", 2},
        {k_stored, "(r1 == 9 || r1 == 4) && z == 0", 4},
        {k_stored, "r1 >= 2 && (byte [counter] < 2 || r1 == limit)", 3},
    };
    for (const Row& row : rows) {
        // A new guest and session for each row, so that counting starts over and the breakpoint is
        // number 1 again.
        const LabelledGuest g = labelled_guest(row.guest);
        Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
        play(debugger, {
                           {"break loop if " + row.condition,
                            "breakpoint 1 at " + g.where("loop") + " if " + row.condition + "\n"},
                           {"continue", "breakpoint 1\n" + g.where("loop") + "  ", true},
                       });
        EXPECT_EQ(MachineDebug(*g.machine).value("r1"), row.r1) << row.condition;
        // Only the k_up row goes on. After 3 the count never returns to 3, so two whole frames
        // pass without a stop and the guest is found waiting at done with r1 at 5.
        if (row.guest != k_up) continue;
        play(debugger, {{"continue 2", "no stop in 2 frames\n" + g.where("done") + "  ", true}});
        EXPECT_EQ(MachineDebug(*g.machine).value("r1"), 5u);
    }
}

// As GDB does at a terminal: an empty line runs step, next or x again, x from where it ended; after any
// other command it does nothing.
TEST(DebuggerTest, AnEmptyLineRepeatsStepNextAndX) {
    const LabelledGuest g = labelled_guest(R"(
        .equ    counter, 0x1000         ; the assembler's constants are symbols too
first:  ld.w    %r1, 1
second: ld.w    %r2, 2
third:  ld.w    %r3, 3
fourth: ld.w    %r4, 4
done:   jp      done
)");
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // Four zero bytes: the guest never writes to this memory. The padding keeps the text column in
    // place however few bytes a row holds.
    const std::string row = "00 00 00 00                                      ....\n";
    // A line of blanks counts as empty too. Each repeat of `x counter 4` moves on by its length:
    // 0x1000, 0x1004, 0x1008. A comment line also clears what would be repeated, so the empty line
    // after it does not run `step 2` again, and an `x` that failed is not tried again either.
    play(debugger, {
                       {"until first", g.where("first") + "  ", true},
                       {"step", g.where("second") + "  ", true},
                       {"", g.where("third") + "  ", true},
                       {"  ", g.where("fourth") + "  ", true},
                       {"next", g.where("done") + "  ", true},
                       {"", g.where("done") + "  ", true},
                       {"x counter 4", "0x00001000: " + row},
                       {"", "0x00001004: " + row},
                       {"", "0x00001008: " + row},
                       {"cycles", "cycle ", true},
                       {"", ""},
                       {"step 2", g.where("done") + "  ", true},
                       {"# a comment", ""},
                       {"", ""},
                       {"x nowhere", "x: unknown symbol 'nowhere'\n"},
                       {"", ""},
                   });
}

// After a fault the session goes on from a reset: the CPU runs again from the reset vector, with the
// breakpoints kept and no call under way.
TEST(DebuggerTest, ResetStartsTheMachineAgainAfterAFault) {
    const LabelledGuest g = labelled_guest(R"(
caller: call    sub
done:   jp      done
sub:    li      %r2, 0x1001
bad:    ld.w    %r1, [%r2]              ; misaligned: a fault stops the CPU
        ret
)");
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    ::testing::internal::CaptureStderr();
    // What the session writes to stderr is captured and dropped, to keep it out of the test's
    // output. The fault happens inside sub, so `bt` after the reset shows that the open call was
    // forgotten. The reset sets the cycle count to 0 and empties the reports, but the frame number
    // stays at 1. The second stop at breakpoint 1 shows that it was kept.
    play(debugger,
         {
             {"break sub", "breakpoint 1 at " + g.where("sub") + "\n"},
             {"continue", "breakpoint 1\n", true},
             {"continue 1",
              "the CPU has stopped after a fault: bus_fault at " + g.where("bad") + " (see reports)\n", true},
             {"reset", "the machine is reset\n" + g.where("start") + "  ", true},
             {"bt", "#0  " + g.where("start") + "\n"},
             {"cycles", "cycle 0, frame 1\n"},
             {"reports", "no reports\n"},
             {"continue", "breakpoint 1\n" + g.where("sub") + "  ", true},
             {"bt", format("#0  {}\n#1  {}  call\n", g.where("sub"), g.where("caller"))},
         });
    ::testing::internal::GetCapturedStderr();
}

TEST(DebuggerTest, AWatchpointStopsAfterAnAccessToEachKindOfMemory) {
    struct Row {
        std::string watch;
        std::string hit;  // after "watchpoint 1: "
        const char* by;
    };
    const LabelledGuest probe_labels = labelled_guest(k_workbench_guest);
    // The word at start, put together from its bytes with the lowest address in the lowest bits,
    // so that the expected value follows the guest's code. The cast keeps the shift by 24 unsigned
    // when the top byte is 0x80 or more.
    const uint32_t first_word = probe_labels.machine->peek(0xC00100) |
                                probe_labels.machine->peek(0xC00101) << 8 |
                                probe_labels.machine->peek(0xC00102) << 16 |
                                static_cast<uint32_t>(probe_labels.machine->peek(0xC00103)) << 24;
    // External RAM, internal RAM, flash and an I/O register, in that order. A watched range need
    // only overlap the access: 0x1001 is hit by the 4-byte write at 0x1000, and the 2 bytes at
    // start by a 4-byte read. The answer gives the access's own address and width, not the watched
    // ones.
    const std::vector<Row> rows = {
        {"watch write 0x100000 4", "write of 4 bytes at 0x00100000: 0x6", "st_ext"},
        {"watch 0x1001", "write of 4 bytes at 0x00001000: 0x6", "st_int"},
        {"watch read start 2",
         format("read of 4 bytes at {}: 0x{:X}", probe_labels.where("start"), first_word), "ld_fl"},
        {"watch access 0x048180 2", "write of 2 bytes at 0x00048180: 0x6", "st_io"},
    };
    for (const Row& row : rows) {
        const LabelledGuest g = labelled_guest(k_workbench_guest);
        Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
        debugger.execute(row.watch);
        const std::string answer = debugger.execute("continue 1");
        // The stop address in this text is taken from the machine's own pc, so the comparison
        // proves only that the answer names where the CPU stands. The check of the pc below ties
        // that place to the instruction at `by`, which is 2 bytes long.
        const std::string expected = format("watchpoint 1: {}, by {}\n", row.hit, g.where(row.by)) +
                                     describe(MachineDebug(*g.machine).cpu().pc, g.symbols);
        EXPECT_EQ(answer.substr(0, expected.size()), expected) << row.watch << "\n" << answer;
        // Stopped after the access: the accessing instruction has run, the one after it not yet.
        EXPECT_EQ(MachineDebug(*g.machine).cpu().pc, g.at(row.by) + 2) << row.watch;
    }
}

// All rows run in one session, so a bad command must leave the debugger able to take the next.
// Valid commands are mixed in to show that state is still set and read correctly after the errors.
TEST(DebuggerTest, MalformedCommandsGetOneLineAndTheSessionGoesOn) {
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    // A byte may be written as signed or unsigned, hence -128 to 255: -1 is stored as FF and -128
    // as 80, as the later `x` shows. For `set`, -0x80000000 is the lowest value that fits 32 bits,
    // and one below it is refused. `cycles` still answers 0 after the bad `step` and `finish`
    // lines, so none of them ran the guest. Held buttons add up until they are released one by
    // one.
    play(debugger,
         {
             {"", ""},
             {"bogus", "unknown command 'bogus' (help lists the commands)\n"},
             {"break", "break: usage: break LOC [if COND]\n"},
             {"break nowhere", "break: unknown symbol 'nowhere'\n"},
             {"break twice+zz", "break: bad offset in 'twice+zz'\n"},
             {"break twice if r1 ~ 3", "break: unknown comparison '~'\n"},
             {"break twice if r99 == 3", "break: unknown register 'r99'\n"},
             {"break twice if", "break: usage: break LOC [if COND]\n"},
             {"break twice when r1", "break: usage: break LOC [if COND]\n"},
             {"break twice if r1 =", "break: unknown comparison '='\n"},
             {"break twice if r1 ==", "break: expected a register, flag, memory or value at the end\n"},
             {"break twice if && r1", "break: expected a register, flag, memory or value before '&&'\n"},
             {"break twice if (r1 == 1", "break: expected ')'\n"},
             {"break twice if [r1 == 1", "break: expected ']'\n"},
             {"break twice if byte r1 == 1", "break: expected '[' after 'byte'\n"},
             {"break twice if r1 == 1 r2", "break: expected && or || before 'r2'\n"},
             {"break twice if r1 == nowhere", "break: unknown symbol 'nowhere'\n"},
             {"break twice if [] == 1", "break: expected an address after '['\n"},
             {"break twice+1", format("break: {} is odd: an instruction starts at an even address\n",
                                      describe(g.at("twice") + 1, g.symbols))},
             {"x 0xZZ", "x: bad address '0xZZ'\n"},
             {"x 0 0", "x: length must be 1 to 65536\n"},
             {"set r99 1", "set: unknown register 'r99'\n"},
             {"set r1", "set: usage: set REG VALUE\n"},
             {"delete 7", "delete: no breakpoint or watchpoint 7\n"},
             {"step 0", "step: step needs a count above 0\n"},
             {"step many", "step: bad count 'many'\n"},
             {"finish", "finish: no call or interrupt seen to finish\n"},
             {"poke 0xC00100 1", "poke: 0x00C00100 is not RAM\n"},
             {"poke 0x1000 256", "poke: bad byte '256': a byte is -128 to 255\n"},
             {"poke 0x1000 -129", "poke: bad byte '-129': a byte is -128 to 255\n"},
             {"set r1 -0x80000001",
              "set: bad value '-0x80000001': a negative value goes down to -0x80000000\n"},
             {"set r1 -", "set: bad value '-': a negative value goes down to -0x80000000\n"},
             {"set r1 12x", "set: bad value '12x'\n"},
             {"set r1 nowhere", "set: unknown symbol 'nowhere'\n"},
             {"set r1 -1", "r1 = 0xFFFFFFFF\n"},
             {"set r2 -0x80000000", "r2 = 0x80000000\n"},
             {"set r3 twice+2", "r3 = " + format("0x{:08X}", g.at("twice") + 2) + "\n"},
             {"reset extra", "reset: usage: reset\n"},
             {"press jump", "press: unknown button 'jump' (up down left right a b start select)\n"},
             {"io gpu", "io: unknown device 'gpu' (io lists them)\n"},
             {"info", "info: usage: info break\n"},
             {"profile sideways", "profile: usage: profile start|stop|report [OUT]\n"},
             {"screenshot", "screenshot: usage: screenshot FILE.png\n"},
             {"cycles", "cycle 0, frame 0\n"},
             {"set r1 0x12", "r1 = 0x00000012\n"},
             {"poke 0x1000 0x41 66 -1 -128", "wrote 4 bytes at 0x00001000\n"},
             {"x 0x1000 5", "0x00001000: 41 42 FF 80 00                                   AB...\n"},
             {"press a start", "held: a start\n"},
             {"release a", "held: start\n"},
         });
    // Read from the CPU itself, as the answer to `set` would look the same if the register had not
    // changed.
    EXPECT_EQ(MachineDebug(*g.machine).value("r1"), 0x12u);
}

TEST(DebuggerTest, LookingShowsRegistersDisassemblyAndDevices) {
    const LabelledGuest g = labelled_guest(k_workbench_guest);
    Debugger debugger(*g.machine, g.symbols, nullptr, std::nullopt);
    debugger.execute("until done");
    const std::string regs = debugger.execute("regs");
    EXPECT_NE(regs.find("r1  0x00000006  r2  0x00000006"), std::string::npos) << regs;
    EXPECT_NE(regs.find("pc  " + g.where("done") + "\n"), std::string::npos) << regs;
    // The CPU waits at done, outside these two instructions, so neither row carries the mark of
    // the current pc.
    EXPECT_EQ(debugger.execute("disas twice 2"),
              format("   {}  2211  add %r1, %r1\n   {}  0640  ret\n", g.where("twice"),
                     describe(g.at("twice") + 2, g.symbols)));
    const std::string io = debugger.execute("io timer16");
    // Only the first line is compared whole; it shows the 6 that the guest stored in the register
    // at 0x048180.
    EXPECT_EQ(io.substr(0, io.find('\n') + 1),
              "0x048180  0x0006  16-bit timer 0 compare A: raises compare A's interrupt when the count "
              "reaches it\n")
        << io;
    // The leading line end in the search makes the match begin at the start of a row.
    EXPECT_NE(io.find("\n0x0481AE  0x00    16-bit timer 5 control: "), std::string::npos) << io;
}

// Stopping and looking change nothing the guest sees: a session that steps, stops at breakpoints and
// reads memory and devices reaches the state of a plain run at the same cycle.
TEST(DebuggerTest, SteppingEqualsRunning) {
    const AsmProgram program =
        assemble(source_file("examples/demo.s") + source_file("examples/sst39vf.s"), k_guest_origin);
    const std::vector<uint8_t> image = build_pfi(program, {});
    const std::unique_ptr<Machine> stepped = load_machine(image);
    Symbols symbols;
    // The labels have to be added by hand here, as the program is assembled without the guest
    // helper; `break tick_isr` needs them.
    for (const auto& [name, address] : program.labels)
        symbols.add(name, address);
    uint64_t frames = 0;
    {
        // The inner block ends the debugger before the comparison, so the machine is compared with
        // no session attached to it.
        Debugger debugger(*stepped, symbols, nullptr, std::nullopt);
        // The answers are dropped, as only the machine's final state counts. `frame 4` comes last
        // because the session may have stopped anywhere within a frame: it ends the session on a
        // frame boundary, which a plain run can reach with whole frames.
        for (const char* command :
             {"step 3000", "break tick_isr", "continue", "x 0x100000 64", "io intc", "step 7", "finish",
              "next", "delete 1", "watch 0x1FF0 16", "continue", "regs", "delete", "frame 4"}) {
            debugger.execute(command);
        }
        const std::string cycles = debugger.execute("cycles");
        // The answer has the form `cycle N, frame M`; the 6 skips `frame ` and its space, and the
        // conversion stops at the line end.
        frames = std::stoull(cycles.substr(cycles.find("frame ") + 6));
    }
    const std::unique_ptr<Machine> straight = load_machine(image);
    // No buttons are passed, matching a session that pressed none; other input could lead the two
    // machines apart.
    for (uint64_t f = 0; f < frames; ++f)
        straight->run_frame({});
    // Equal cycle counts come first: they show that both machines stand at the same moment,
    // without which comparing registers and memories would mean little.
    EXPECT_EQ(stepped->cycle_counter(), straight->cycle_counter());
    EXPECT_TRUE(MachineDebug(*stepped).cpu() == MachineDebug(*straight).cpu());
    EXPECT_TRUE(inside(*stepped).bus.iram() == inside(*straight).bus.iram());
    EXPECT_TRUE(inside(*stepped).bus.ext_ram() == inside(*straight).bus.ext_ram());
}

}  // namespace
}  // namespace vantle::test

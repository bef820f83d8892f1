// What the debug interface tells of a small guest: its calls and returns, a DMA block behind a serial
// byte, a data access, and a timer whose compare matches interrupt it, each with its cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_debug.h"
#include "support/guest_image.h"

namespace vantle::test {
namespace {

// A leaf called plainly and through a delay slot, a four-byte DMA block behind a byte sent, then 16-bit
// timer 0 counting every cycle and matching compare B every 1000, its interrupt acknowledged.
constexpr std::string_view k_guest = R"(
        li      %r0, 0x048220           ; DMA channel 0: four bytes from 0x1000
        ld.w    %r1, 4
        ld.h    [%r0], %r1
        li      %r0, 0x048224
        li      %r1, 0x1000
        ld.h    [%r0], %r1
        li      %r0, 0x04822C
        ld.w    %r1, 1
        ld.h    [%r0], %r1
        li      %r0, 0x0401F5
        li      %r1, 0x5A
send:   ld.b    [%r0], %r1
plain:  call    leaf
delayed: call.d leaf
slot:   nop
        li      %r1, handler            ; vector 30: 16-bit timer 0 compare B
        li      %r0, 0x478
        ld.w    [%r0], %r1
        li      %r0, 0x04029F           ; a written 1 clears a factor flag
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040147           ; 16-bit timer 0 counts every cycle
        ld.w    %r1, 0x08
        ld.b    [%r0], %r1
        li      %r0, 0x048182
        li      %r1, 999
        ld.h    [%r0], %r1
        li      %r0, 0x040266           ; at level 1, enabled
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040272
        ld.w    %r1, 4
        ld.b    [%r0], %r1
        li      %r0, 0x048186           ; preset and run
        ld.w    %r1, 3
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
busy:   jp      busy
leaf:   ret
handler: li     %r14, 0x040282
        li      %r13, 0xFF
        ld.b    [%r14], %r13
        reti
)";

struct Recorder final : MachineObserver {
    std::vector<MachineEvent> events;
    bool hear(const MachineEvent& event) override {
        events.push_back(event);
        return true;
    }
};

struct Told {
    AsmProgram program;
    std::vector<MachineEvent> events;

    uint32_t at(const char* label) const { return program.labels.at(label); }
    // The events of `kind`, in order.
    std::vector<MachineEvent> all(EventKind kind) const {
        std::vector<MachineEvent> out;
        for (const MachineEvent& e : events) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }
    // The position of the first event that satisfies `match`; events.size() for none.
    std::size_t find(const std::function<bool(const MachineEvent&)>& match, std::size_t from = 0) const {
        for (std::size_t i = from; i < events.size(); ++i) {
            if (match(events[i])) return i;
        }
        return events.size();
    }
    std::size_t instruction_at(uint32_t pc, std::size_t from = 0) const {
        return find([pc](const MachineEvent& e) { return e.kind == EventKind::instruction && e.pc == pc; },
                    from);
    }
};

// Services are at least `burst` cycles apart.
Told run_told(bool with_memory, uint64_t burst = 100) {
    Told told{guest_program(k_guest), {}};
    std::unique_ptr<Machine> m = load_machine(build_pfi(told.program, {}));
    EXPECT_TRUE(m);
    if (!m) return told;
    m->set_tick_burst(burst);
    Recorder recorder;
    MachineDebug debug(*m);
    debug.set_observer(&recorder, with_memory);
    for (int frame = 0; frame < 2; ++frame)
        m->run_frame({});
    debug.set_observer(nullptr);
    told.events = std::move(recorder.events);
    return told;
}

TEST(Events, CallsAndReturnsGoWhereTheNextInstructionRuns) {
    const Told t = run_told(false);
    struct Row {
        const char* from;  // the call, or the return
        EventKind kind;
        const char* to;  // where the next instruction runs, `past` bytes on
        uint32_t past;
        const char* passing;  // the delay slot, told before the call
    };
    const Row rows[] = {
        {"plain", EventKind::call, "leaf", 0, nullptr},
        {"leaf", EventKind::ret, "delayed", 0, nullptr},
        {"delayed", EventKind::call, "leaf", 0, "slot"},
        {"leaf", EventKind::ret, "slot", 2, nullptr},
    };
    std::size_t i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        const uint32_t from = t.at(row.from);
        const uint32_t to = t.at(row.to) + row.past;
        i = t.find([&](const MachineEvent& e) { return e.kind == row.kind && e.pc == from; }, i);
        ASSERT_LT(i, t.events.size());
        EXPECT_EQ(t.events[i].address, to);
        if (row.passing != nullptr) {
            EXPECT_EQ(t.events[i - 1].pc, t.at(row.passing));
        }
        ASSERT_LT(i + 1, t.events.size());
        const MachineEvent& next = t.events[i + 1];
        EXPECT_EQ(next.kind, EventKind::instruction);
        EXPECT_EQ(next.pc, to);
        EXPECT_EQ(next.cycle, t.events[i].cycle);
    }
}

TEST(Events, ADmaBlockRunsInsideTheSerialByteThatStartsIt) {
    const Told t = run_told(true);
    const std::size_t send = t.instruction_at(t.at("send"));
    ASSERT_LT(send, t.events.size());
    const uint64_t cycle = t.events[send].cycle;
    std::vector<EventKind> kinds;
    std::vector<uint32_t> bytes;
    for (std::size_t i = send + 1; i < t.events.size() && t.events[i].kind != EventKind::instruction; ++i) {
        const MachineEvent& e = t.events[i];
        EXPECT_EQ(e.cycle, cycle);
        kinds.push_back(e.kind);
        if (e.kind == EventKind::serial_byte) bytes.push_back(e.value);
        if (e.kind == EventKind::dma_started) {
            EXPECT_EQ(e.value, 0u);
            EXPECT_EQ(e.address, 0x1000u);
            EXPECT_EQ(e.width, 4u);
        }
        if (e.kind == EventKind::memory_write) {
            EXPECT_EQ(e.address, 0x0401F5u);
            EXPECT_EQ(e.value, 0x5Au);
            EXPECT_EQ(e.width, 1u);
        }
    }
    using enum EventKind;
    // The block's reads are the DMA's, not the CPU's data accesses; the CPU's write is told once made.
    EXPECT_EQ(kinds, (std::vector<EventKind>{serial_byte, dma_started, serial_byte, serial_byte, serial_byte,
                                             serial_byte, dma_ended, memory_write}));
    EXPECT_EQ(bytes, (std::vector<uint32_t>{0x5A, 0, 0, 0, 0}));
}

// Caught up on its own, a match is told at its cycle, interrupts and is entered; caught up with others,
// it is told at the cycle of the first count that reached it, not when the catch-up came.
TEST(Events, EachCompareMatchIsToldAtItsCycleAndInterrupts) {
    const Told sparse = run_told(false, 1500);
    const std::vector<MachineEvent> caught = sparse.all(EventKind::timer_compare);
    const std::vector<MachineEvent> raised = sparse.all(EventKind::interrupt_raised);
    ASSERT_GT(caught.size(), 100u);
    ASSERT_EQ(raised.size(), caught.size());
    uint64_t late = 0;
    for (std::size_t i = 1; i < caught.size(); ++i) {
        EXPECT_EQ((caught[i].cycle - caught[0].cycle) % 1000, 0u) << i;
        EXPECT_GE(raised[i].cycle, caught[i].cycle);
        late += raised[i].cycle > caught[i].cycle ? 1 : 0;
    }
    EXPECT_GT(late, 0u);

    const Told t = run_told(false);
    const std::vector<MachineEvent> matches = t.all(EventKind::timer_compare);
    ASSERT_GT(matches.size(), 100u);
    for (std::size_t i = 2; i < matches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(matches[i].value, static_cast<uint32_t>(IrqSource::timer16_0_b));
        EXPECT_EQ(matches[i].cycle - matches[i - 1].cycle, 1000u);
    }
    // Each match after the first flags the interrupt, which the CPU enters, with the handler and the
    // vector, at or after the match, and before the handler's first instruction.
    std::size_t i = t.find([&](const MachineEvent& e) { return e.cycle == matches[2].cycle; });
    for (const MachineEvent& match : std::vector<MachineEvent>(matches.begin() + 2, matches.begin() + 20)) {
        i = t.find(
            [&](const MachineEvent& e) {
                return e.kind == EventKind::timer_compare && e.cycle == match.cycle;
            },
            i);
        ASSERT_LT(i + 1, t.events.size());
        EXPECT_EQ(t.events[i + 1].kind, EventKind::interrupt_raised);
        EXPECT_EQ(t.events[i + 1].value, match.value);
        const std::size_t entry =
            t.find([](const MachineEvent& e) { return e.kind == EventKind::exception; }, i);
        ASSERT_LT(entry + 1, t.events.size());
        const MachineEvent& e = t.events[entry];
        EXPECT_EQ(e.value, 30u);
        EXPECT_EQ(e.address, t.at("handler"));
        EXPECT_EQ(e.pc, t.at("busy"));
        EXPECT_GE(e.cycle, match.cycle);
        const MachineEvent& first = t.events[entry + 1];
        EXPECT_EQ(first.kind, EventKind::instruction);
        EXPECT_EQ(first.pc, t.at("handler"));
        EXPECT_GE(first.cycle, e.cycle);
        i = entry;
    }
}

// A sector erased and a halfword programmed through the flash's command sequences: each is told once, at
// the write that completes it, with its flash offset; the unlock writes before it are not commands.
TEST(Events, TheFlashTellsEachCommandItAccepts) {
    const AsmProgram program = guest_program(R"(
        li      %r12, 0xC10000
        call    erase_sector
        li      %r12, 0xC10002
        li      %r13, 0x1234
        call    program_half
idle:   halt
        jp      idle
)");
    std::unique_ptr<Machine> m = load_machine(build_pfi(program, {}));
    ASSERT_TRUE(m);
    Recorder recorder;
    MachineDebug debug(*m);
    debug.set_observer(&recorder, false);
    m->run_frame({});
    debug.set_observer(nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    for (std::size_t i = 0; i < recorder.events.size(); ++i) {
        const MachineEvent& e = recorder.events[i];
        if (e.kind != EventKind::flash_command) continue;
        commands.emplace_back(e.value, e.address);
        // Told during the instruction that wrote it, the last one before it.
        const auto last =
            std::find_if(recorder.events.rend() - static_cast<std::ptrdiff_t>(i), recorder.events.rend(),
                         [](const MachineEvent& x) { return x.kind == EventKind::instruction; });
        ASSERT_NE(last, recorder.events.rend());
        EXPECT_EQ(e.cycle, last->cycle);
    }
    EXPECT_EQ(commands, (std::vector<std::pair<uint32_t, uint32_t>>{{0x30, 0x10000}, {0xA0, 0x10002}}));
}

}  // namespace
}  // namespace vantle::test

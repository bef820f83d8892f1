/*
 * Builds two identical machines from one seeded random program, advances one with step and the
 * other with run, and holds them against each other after each stretch. A test case takes every
 * program through three pairs, which differ only in how far a single run may go. Within a pair,
 * ready hands out due events and decides whether to go on, the loop moves both machines, and agree
 * collects the differences as text, empty text meaning agreement. Events enter only where both
 * machines have come to the same instruction, so neither can see one earlier than the other. The
 * first disagreement ends the whole test with the seed and a trace of the last instructions.
 */
#include <gtest/gtest.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_map.h"
#include "base/little_endian.h"
#include "bus/bus.h"
#include "cpu/cpu.h"
#include "cpu/disassembler.h"
#include "diag/text_format.h"
#include "flash/sst39vf.h"
#include "support/random_program.h"
#include "support/recording_sink.h"

// Random programs run with Cpu::step beside Cpu::run, the latter an instruction, up to 200 cycles and up
// to 20,000 cycles at a time, and the two machines must agree on everything at every point where both
// have stopped.
namespace vantle::test {
namespace {

// What the bus control unit does when the guest changes the wait states.
void set_wait_states(Bus& bus, int32_t ext_ram_wait, int32_t flash_wait) {
    bus.ext_ram_wait = ext_ram_wait;
    bus.flash_wait = flash_wait;
}

// An unset and an empty variable both give the fallback. Base 0 lets the text be decimal,
// hexadecimal with 0x or octal with a leading 0, so the decimal seed of a failure message can be
// pasted back as it is. Text that is no number reads as 0, not as the fallback.
uint64_t env_or(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// A Bus and a Cpu as the program describes them, each reporting to its own recording sink, with the
// probe device registered.
struct Machine {
    // The flash part is chosen before the image is loaded, so that the image goes into the part
    // the program will run against. CpuState fields not set from the program, such as the pending
    // EXT and delay-slot ones, keep the values a new Cpu has.
    explicit Machine(const RandomProgram& p)
        : bus(static_cast<uint32_t>(p.ext_ram.size()), static_cast<uint32_t>(p.flash.size())),
          counter(p.cycle_counter) {
        const auto flash_size = static_cast<uint32_t>(p.flash.size());
        // A 64 KiB part: sixteen sectors in one block.
        if (p.command_flash) bus.install_flash(std::make_unique<Sst39vf>(flash_size, 0x2780, 16, 0x0F, 0x00));
        bus.flash().load_image(0, p.flash.data(), flash_size);
        std::copy(p.iram.begin(), p.iram.end(), bus.iram().begin());
        std::copy(p.ext_ram.begin(), p.ext_ram.end(), bus.ext_ram().begin());
        set_wait_states(bus, p.ext_ram_wait, p.flash_wait);
        bus.cycle_scale = p.cycle_scale;
        bus.cycles = p.bus_cycles;
        bus.sink = &bus_reports;
        cpu.sink = &cpu_reports;
        CpuState& s = cpu.state;
        s.r = p.r;
        s.pc = p.pc;
        s.sp = p.sp;
        s.psr = p.psr;
        s.alr = p.alr;
        s.ahr = p.ahr;

        IoHandler probe;
        // The value read depends on the bus cycle count and on how many reads came before, so a
        // read made at another cycle or in another order ends up in a guest register as a
        // different number. The handler gets the count before this read, the first being 0.
        probe.read = [this] { return probe_read_value(bus.cycles, probe_reads++); };
        // A store to the probe can change the wait states and raise an interrupt in the middle of
        // a run. The run has to honour both at the same instruction as a step would, or the cycle
        // counts part. A decoded level of 0 means that no interrupt is requested.
        probe.write = [this](uint16_t value, uint16_t mask) {
            ++probe_writes;
            const ProbeWrite w = decode_probe_write(whole_register(value, mask));
            set_wait_states(bus, w.ext_ram_wait, w.flash_wait);
            if (w.level != 0) cpu.request_interrupt(w.vector, w.level);
        };
        // Both halfwords share the handlers and therefore the counters, so the order of accesses
        // to the two shows in the values read.
        bus.register_io(k_probe_address, probe);
        bus.register_io(k_probe_address + 2, probe);
        // This register does not depend on time, unlike the probe. Only the bytes handed over by
        // for_each_byte are replaced, and the write count exposes a lost or doubled write that
        // would leave the same bytes behind.
        bus.register_io(k_plain_address,
                        untimed(plain_register(plain.data(), [this](uint16_t value, uint16_t mask) {
                            ++plain_writes;
                            for_each_byte(value, mask, [this](uint32_t lane, uint8_t b) { plain[lane] = b; });
                        })));
    }
    // The handlers capture this and the bus and CPU point at the sinks of this object, so a copy
    // would go on working on the original's members.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void deliver(const ProgramEvent& e) {
        if (e.kind == ProgramEvent::Kind::interrupt) {
            cpu.request_interrupt(e.vector, e.level);
        } else {
            set_wait_states(bus, e.ext_ram_wait, e.flash_wait);
        }
    }

    // The halfword at an address without a bus access, for the failure trace.
    uint16_t peek16(uint32_t address) {
        // Bit 0 is dropped, so an odd address gives the halfword that contains it.
        const uint32_t m = address & k_address_mask & ~1u;
        // Internal RAM repeats up to k_iram_mirror_end. The mask folds each repeat onto the one
        // array, which works only while k_iram_size is a power of two.
        if (m < k_iram_mirror_end) return load16(bus.iram().data() + (m & (k_iram_size - 1)));
        // The base is tested first because the subtraction is unsigned and would wrap below it.
        // The + 2 keeps the second byte of the halfword inside the memory as well.
        if (m >= k_ext_ram_base && m - k_ext_ram_base + 2 <= bus.ext_ram().size())
            return load16(bus.ext_ram().data() + (m - k_ext_ram_base));
        if (m >= FLASH_BASE && m - FLASH_BASE + 2 <= bus.flash().size())
            return load16(bus.flash().data() + (m - FLASH_BASE));
        return 0xFFFF;
    }

    // The sinks are declared before the bus and the CPU that point at them, and so are destroyed
    // after them. The bus must likewise come before the CPU, which is built on it.
    RecordingSink cpu_reports;
    RecordingSink bus_reports;
    Bus bus;
    Cpu cpu{bus};
    // Cycle count kept outside the CPU: the pair adds what step returns, while run is given the
    // counter and moves it on itself.
    uint64_t counter;
    uint32_t probe_reads = 0;
    uint32_t probe_writes = 0;
    std::array<uint8_t, 2> plain{0x5A, 0xC3};
    uint32_t plain_writes = 0;
};

// Writes nothing for equal values, which is what lets agree take an empty string as success.
void field(std::string& out, const char* name, uint64_t a, uint64_t b) {
    if (a != b) out += format("  {}: 0x{:08X} (step) vs 0x{:08X} (run)\n", name, a, b);
}

// The verdict rests on the text gathered, so a field added to CpuState needs a line here before a
// difference in it can fail the test.
std::string state_differences(const CpuState& a, const CpuState& b) {
    std::string out;
    for (std::size_t i = 0; i < 16; ++i)
        field(out, format("r{}", i).c_str(), a.r[i], b.r[i]);
    field(out, "pc", a.pc, b.pc);
    field(out, "sp", a.sp, b.sp);
    field(out, "alr", a.alr, b.alr);
    field(out, "ahr", a.ahr, b.ahr);
    field(out, "psr", a.psr, b.psr);
    field(out, "ext_imm[0]", a.ext_imm[0], b.ext_imm[0]);
    field(out, "ext_imm[1]", a.ext_imm[1], b.ext_imm[1]);
    field(out, "ext_count", static_cast<uint32_t>(a.ext_count), static_cast<uint32_t>(b.ext_count));
    field(out, "irq_pending", a.irq_pending, b.irq_pending);
    field(out, "irq_vector", static_cast<uint32_t>(a.irq_vector), static_cast<uint32_t>(b.irq_vector));
    field(out, "irq_level", static_cast<uint32_t>(a.irq_level), static_cast<uint32_t>(b.irq_level));
    field(out, "halted", a.halted, b.halted);
    field(out, "halt_kind", a.halt_kind, b.halt_kind);
    field(out, "stopped", a.stopped, b.stopped);
    field(out, "delay_pending", a.delay_pending, b.delay_pending);
    field(out, "delay_target", a.delay_target, b.delay_target);
    field(out, "delay_sp_kind", a.delay_sp_kind, b.delay_sp_kind);
    field(out, "trap_table_base", a.trap_table_base, b.trap_table_base);
    return out;
}

// Both buffers must hold size bytes. The memcmp settles the usual, equal case quickly; past it a
// difference is certain to exist, so the iterators from mismatch can be dereferenced. Only the
// first differing byte is named, at its guest address.
void memory_difference(std::string& out, const char* name, uint32_t base, const uint8_t* a, const uint8_t* b,
                       std::size_t size) {
    if (std::memcmp(a, b, size) == 0) return;
    const auto at = std::mismatch(a, a + size, b);
    const auto offset = static_cast<uint32_t>(at.first - a);
    out += format("  {}: first difference at 0x{:06X}: 0x{:02X} (step) vs 0x{:02X} (run)\n", name,
                  base + offset, *at.first, *at.second);
}

// The digest takes in this text too, so a change of wording here changes the digests.
std::string describe(const DiagReport& r) {
    return format("{} {} at 0x{:06X}: {}{}", r.kind == DiagKind::Fault ? "fault" : "warning", r.id, r.address,
                  r.message, r.detail.empty() ? "" : "\n" + r.detail);
}

// The string_view makes this a comparison of the ids' characters.
bool same(const DiagReport& a, const DiagReport& b) {
    return a.kind == b.kind && std::string_view(a.id) == b.id && a.address == b.address &&
           a.message == b.message && a.detail == b.detail;
}

// The caller keeps checked from one call to the next as the index of the first report not yet
// compared. Since agree may run after every instruction, this saves going through the whole
// history each time. With 3 reports against 5, the first three are compared pairwise and longer[3]
// is shown as the first extra one.
void reports(std::string& out, const char* name, const std::vector<DiagReport>& a,
             const std::vector<DiagReport>& b, std::size_t& checked) {
    const std::size_t common = std::min(a.size(), b.size());
    for (; checked < common; ++checked) {
        if (!same(a[checked], b[checked])) {
            out += format("  {} report {}:\n    step: {}\n    run:  {}\n", name, checked,
                          describe(a[checked]), describe(b[checked]));
            return;
        }
    }
    if (a.size() != b.size()) {
        const auto& longer = a.size() > b.size() ? a : b;
        out += format("  {} reports: {} (step) vs {} (run); the first extra one: {}\n", name, a.size(),
                      b.size(), describe(longer[common]));
    }
}

// A flash of another kind gives 0. Both machines of a pair are built from the same program and
// hold the same kind, so the two zeros compare equal.
uint8_t flash_command_state(Bus& bus) {
    const auto* sst = dynamic_cast<const Sst39vf*>(&bus.flash());
    return sst != nullptr ? sst->state() : 0;
}

// FNV-1a over what the stepped machine showed at every point compared, so that two builds of the core can
// be held to each other: the same programs give the same digest. Kept only with VANTLE_DIFF_DIGEST=1;
// with 2, each program's digest is printed too, so that two builds' lists show which programs differ.
const uint64_t k_digest = env_or("VANTLE_DIFF_DIGEST", 0);

class Digest {
  public:
    // Takes the value as eight bytes from the lowest up, by shifts, so the result does not depend
    // on the byte order of the host.
    void add(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash_ = (hash_ ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        }
    }
    // The cast to uint8_t matters where char is signed: 0xF0 would otherwise be widened to
    // 0xFFFFFFFFFFFFFFF0 and hash differently from one platform to another.
    void add(std::string_view text) {
        for (const char c : text)
            add(static_cast<uint8_t>(c));
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Sums over the finished pairs, three for each program; programs itself counts seeds.
struct Totals {
    uint64_t programs = 0;
    uint64_t instructions = 0;
    uint64_t reports = 0;
    Digest digest;
};

// Machine A steps, machine B runs; they see the same events at the same instruction boundaries.
class Pair {
  public:
    Pair(uint64_t seed, const RandomProgram& program, const char* mode)
        : seed_(seed), program_(program), mode_(mode), a_(program), b_(program) {}

    // B runs exactly one instruction per call, since every instruction costs at least a cycle.
    bool one_at_a_time() {
        // Compares the machines before anything has run, so a difference in their setup is not
        // blamed on the first instruction.
        if (!agree()) return false;
        while (steps_ < program_.max_steps && ready()) {
            // The pc is noted before the step moves it and before steps_ goes up, because the slot
            // is chosen by steps_ and agree reads back from steps_ - 1.
            trace(a_.cpu.state.pc);
            a_.counter += a_.cpu.step();
            b_.cpu.run(b_.counter, b_.counter + 1);
            ++steps_;
            if (!agree()) return false;
        }
        return true;
    }

    // B runs chunks of 1 to `longest` cycles; A steps to the same point with the same loop.
    bool in_chunks(SplitMix64& rng, uint32_t longest) {
        if (!agree()) return false;
        while (steps_ < program_.max_steps && ready()) {
            // The bound is a cycle count, and an instruction may carry a machine past it. From 100
            // with a draw of 5 the bound is 105; instructions of 3 cycles end at 103 and 106, and
            // both machines stop at 106. The step limit is looked at only between chunks, so a
            // chunk may go beyond it.
            const uint64_t until = b_.counter + rng.between(1, longest);
            b_.cpu.run(b_.counter, until);
            while (a_.counter < until) {
                trace(a_.cpu.state.pc);
                a_.counter += a_.cpu.step();
                ++steps_;
                // A must leave off where the run does, and a CPU that halts or stops ends the
                // chunk short of its bound.
                if (a_.cpu.stopped() || a_.cpu.halted()) break;
            }
            if (!agree()) return false;
        }
        return true;
    }

    // Only machine A is counted, B having been found equal. RAM contents enter the digest once
    // here, at the end, while registers and counters go in at each comparison.
    void add_to(Totals& totals) {
        totals.instructions += steps_;
        totals.reports += a_.cpu_reports.reports.size() + a_.bus_reports.reports.size();
        if (!k_digest) return;
        totals.digest.add(digest_.value());
        totals.digest.add(std::string_view(reinterpret_cast<const char*>(a_.bus.iram().data()), k_iram_size));
        totals.digest.add(std::string_view(reinterpret_cast<const char*>(a_.bus.ext_ram().data()),
                                           a_.bus.ext_ram().size()));
    }

  private:
    // Bounds the time spent on a program that keeps halting: the fourth halt ends it.
    static constexpr int k_wakes = 3;
    static constexpr std::size_t k_trace = 8;

    // Delivers the events now due; wakes a halted CPU a few times. False once the program is over.
    bool ready() {
        // Several events may be due at once. The loop ends at the first one not yet due, so the
        // program's events must be sorted by before_step. In chunked mode an event whose step
        // falls inside a chunk waits for the chunk's end, for both machines alike.
        for (; next_event_ < program_.events.size() && program_.events[next_event_].before_step <= steps_;
             ++next_event_) {
            a_.deliver(program_.events[next_event_]);
            b_.deliver(program_.events[next_event_]);
        }
        // Asked before halted, because a CPU stopped by a bus fault reports itself halted too and
        // must not be given a wake-up. Asking A is enough, since the last comparison found B in
        // the same state.
        if (a_.cpu.stopped()) return false;
        if (a_.cpu.halted()) {
            if (wakes_ == k_wakes) return false;
            ++wakes_;
            a_.cpu.request_interrupt(7, 1);
            b_.cpu.request_interrupt(7, 1);
        }
        return true;
    }

    void trace(uint32_t pc) { recent_[steps_ % k_trace] = pc; }

    // The states are first compared as a whole, since state_differences formats the register names
    // even when nothing differs. Memory sizes are taken from A for both, the two buses having been
    // built from the same program.
    bool agree() {
        std::string out = a_.cpu.state == b_.cpu.state ? "" : state_differences(a_.cpu.state, b_.cpu.state);
        field(out, "cycle counter", a_.counter, b_.counter);
        field(out, "bus cycles", a_.bus.cycles, b_.bus.cycles);
        field(out, "probe reads", a_.probe_reads, b_.probe_reads);
        field(out, "probe writes", a_.probe_writes, b_.probe_writes);
        field(out, "plain register", load16(a_.plain.data()), load16(b_.plain.data()));
        field(out, "plain writes", a_.plain_writes, b_.plain_writes);
        field(out, "bus fault latch", a_.bus.fault_latch, b_.bus.fault_latch);
        field(out, "flash command state", flash_command_state(a_.bus), flash_command_state(b_.bus));
        memory_difference(out, "internal RAM", 0, a_.bus.iram().data(), b_.bus.iram().data(), k_iram_size);
        memory_difference(out, "external RAM", k_ext_ram_base, a_.bus.ext_ram().data(),
                          b_.bus.ext_ram().data(), a_.bus.ext_ram().size());
        memory_difference(out, "flash", FLASH_BASE, a_.bus.flash().data(), b_.bus.flash().data(),
                          a_.bus.flash().size());
        reports(out, "CPU", a_.cpu_reports.reports, b_.cpu_reports.reports, cpu_checked_);
        reports(out, "bus", a_.bus_reports.reports, b_.bus_reports.reports, bus_checked_);
        if (out.empty()) {
            if (k_digest) remember();
            return true;
        }

        std::string recent;
        // Goes from the oldest entry still in the ring to the newest. After 10 steps, back runs
        // from 8 to 1 and reads slot 2, for step 2, through slot 1, for step 9; after 3 steps only
        // three entries exist. The opcode shown is what memory holds now, which may differ from
        // what was executed if the program wrote over its own code.
        for (std::size_t back = std::min<std::size_t>(steps_, k_trace); back > 0; --back) {
            const uint32_t pc = recent_[(steps_ - back) % k_trace];
            recent +=
                format("  0x{:08X}: {:04X}  {}\n", pc, a_.peek16(pc), instruction_text(pc, a_.peek16(pc)));
        }
        ADD_FAILURE() << "seed " << seed_ << " (replay with VANTLE_DIFF_SEED=" << seed_
                      << " VANTLE_DIFF_PROGRAMS=1), " << mode_ << ", code at "
                      << format("0x{:08X}", program_.code_address) << ", after " << steps_
                      << " instructions, step and run disagree:\n"
                      << out << "the last instructions stepped:\n"
                      << recent;
        return false;
    }

    // Called only once the machines agree, so A speaks for both. The choice and order of the
    // values define the digest: a change to either makes digests from before it useless for
    // comparison.
    void remember() {
        const CpuState& s = a_.cpu.state;
        for (const uint32_t value : s.r)
            digest_.add(value);
        for (const uint64_t value :
             {uint64_t{s.pc}, uint64_t{s.sp}, uint64_t{s.alr}, uint64_t{s.ahr}, uint64_t{s.psr},
              uint64_t{s.ext_imm[0]}, uint64_t{s.ext_imm[1]}, static_cast<uint64_t>(s.ext_count),
              uint64_t{s.irq_pending}, uint64_t{s.halted}, uint64_t{s.stopped}, uint64_t{s.delay_pending},
              uint64_t{s.delay_target}, a_.counter, uint64_t{a_.bus.cycles}, uint64_t{a_.probe_reads},
              uint64_t{a_.probe_writes}, uint64_t{a_.plain_writes}})
            digest_.add(value);
        // Goes on from the last report hashed, so that each enters the digest once.
        for (; remembered_ < a_.cpu_reports.reports.size(); ++remembered_)
            digest_.add(describe(a_.cpu_reports.reports[remembered_]));
    }

    uint64_t seed_;
    // Held by reference, so the program must outlive the pair. It is also declared ahead of a_ and
    // b_, which are initialised from it.
    const RandomProgram& program_;
    const char* mode_;
    Machine a_;
    Machine b_;
    uint32_t steps_ = 0;
    std::size_t next_event_ = 0;
    int wakes_ = 0;
    std::size_t cpu_checked_ = 0;
    std::size_t bus_checked_ = 0;
    std::size_t remembered_ = 0;
    Digest digest_;
    std::array<uint32_t, k_trace> recent_{};
};

TEST(InterpreterDifferential, RunAgreesWithStepOnRandomPrograms) {
#ifdef M_MMAP_THRESHOLD
    // Every program builds four buses of some 400 KiB each. Left to itself, glibc gives that memory back
    // to the kernel after each program, and the test then spends most of its time in page faults.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    const uint64_t programs = env_or("VANTLE_DIFF_PROGRAMS", 2000);
    const uint64_t first = env_or("VANTLE_DIFF_SEED", 0x5EED0001);
    // Part k of n ("k/n") runs every n-th program from the k-th, so that parts can run side by side.
    uint64_t part = 0;
    uint64_t parts = 1;
    if (const char* text = std::getenv("VANTLE_DIFF_PART"); text != nullptr && *text != '\0') {
        char* slash = nullptr;
        part = std::strtoull(text, &slash, 10);
        // Text without a slash sets parts to 0, which the assertion below turns down together with
        // an index that is too large.
        parts = *slash == '/' ? std::strtoull(slash + 1, nullptr, 10) : 0;
        ASSERT_TRUE(parts > 0 && part < parts) << "VANTLE_DIFF_PART must be k/n with k < n: " << text;
    }
    Totals totals;
    // VANTLE_DIFF_PROGRAMS is the size of the whole range, shared out among the parts. With "1/4"
    // and 12 programs this part takes first + 1, + 5 and + 9; parts count from 0, so "0/4" to
    // "3/4" cover the range without overlap.
    for (uint64_t seed = first + part; seed < first + programs; seed += parts) {
        const RandomProgram program = make_random_program(seed);
        Pair single(seed, program, "one instruction per run");
        // The failure is already recorded by agree, and returning skips the remaining programs and
        // the summary.
        if (!single.one_at_a_time()) return;
        single.add_to(totals);
        // Chunk lengths follow from the seed alone, so replaying one seed repeats them. The long
        // runs draw on from the same generator, which makes their lengths depend on how many draws
        // the short runs took.
        SplitMix64 chunks(~seed);
        Pair chunked(seed, program, "runs of 1-200 cycles");
        if (!chunked.in_chunks(chunks, 200)) return;
        chunked.add_to(totals);
        // Long runs, in which the loop counts many words and accesses between two looks at its bound.
        Pair long_runs(seed, program, "runs of 1-20000 cycles");
        if (!long_runs.in_chunks(chunks, 20000)) return;
        long_runs.add_to(totals);
        ++totals.programs;
        if (k_digest == 2)
            std::printf("seed %llu digest %016llX\n", static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(totals.digest.value()));
    }
    // With digests off nothing has been added, and the value printed is the digest's starting one.
    std::printf("%llu programs, %llu instructions, %llu reports compared, digest %016llX\n",
                static_cast<unsigned long long>(totals.programs),
                static_cast<unsigned long long>(totals.instructions),
                static_cast<unsigned long long>(totals.reports),
                static_cast<unsigned long long>(totals.digest.value()));
}

}  // namespace
}  // namespace vantle::test

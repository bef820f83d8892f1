#pragma once

// The CPU's loop for plain code, a template over the writes it makes itself without leaving it (see
// `BusWrites`), so that a machine can make its hottest device registers' writes inline. Included where a
// kind of writes is instantiated.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/little_endian.h"
#include "cpu/cpu.h"
#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"
#include "cpu/memory_access.h"
#include "cpu/opcode_table.h"

namespace vantle {

namespace plain_run {

using isa::Width;

// Adds `amount` to `count` and goes to `label` where the sum overflows, which it leaves wrapped. g++ on
// x86-64 is given the one addition and its overflow branch: otherwise it copies the count around the
// addition. Clang leaves the sum undefined where such a branch is taken.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VANTLE_PORTABLE)
#define VANTLE_ADD_OR_GO(count, amount, label) \
    asm goto("addq %[n], %[c]\n\tjo %l[" #label "]" : [c] "+r"(count) : [n] "er"(amount) : "cc" : label)
#else
#define VANTLE_ADD_OR_GO(count, amount, label) \
    if (__builtin_add_overflow(count, amount, &count)) goto label
#endif

// N, Z, V and C as the loop keeps them between instructions, in three locals of its own: N is bit 31 of
// `nz` and Z is set when `nz` is 0, so that storing a result sets both; V and C are bytes, 0 or 1, which
// the host's set-on-condition instructions write straight to their place, in a register or not. A PSR
// with N and Z both set has no such form, and the general step runs until an instruction sets them apart
// again.
struct LiveFlags {
    uint32_t& nz;
    uint8_t& v;
    uint8_t& c;

    static bool fits(uint32_t psr) { return (psr & (k_psr_n | k_psr_z)) != (k_psr_n | k_psr_z); }
    void from_psr(uint32_t psr) {
        nz = (psr & k_psr_n) != 0 ? 0x80000000u : (~psr & k_psr_z);
        v = static_cast<uint8_t>((psr >> 2) & 1u);
        c = static_cast<uint8_t>((psr >> 3) & 1u);
    }
    uint32_t into_psr(uint32_t psr) const {
        return (psr & ~(k_psr_n | k_psr_z | k_psr_v | k_psr_c)) | (nz >> 31) |
               (static_cast<uint32_t>(nz == 0) << 1) | (uint32_t{v} << 2) | (uint32_t{c} << 3);
    }
    uint32_t nzvc(const isa::Arith& x) {
        nz = x.value;
        v = static_cast<uint8_t>(x.overflow);
        c = static_cast<uint8_t>(x.carry);
        return x.value;
    }
    bool holds(isa::Condition condition) const {
        return isa::condition_holds(condition, (nz >> 31) != 0, nz == 0, v != 0, c != 0);
    }
};

// Where the loop stands in its run: the word's host address, and the cycles left, counted without
// touching a counter on every word. Words run in sequence each cost `fetch_cost`, so the cycles left are
// `credit` less `fetch_cost` for every word between `anchor` and the next; the bound, the stop, is an
// address at or before the first word the run must not start, the window's end or where the cycles run
// out. A bound too low only costs a `settle`, which counts exactly and sets it again.
//
// The next word's address is held as `origin + ahead`, where `ahead` is its distance past the bound
// less `k_edge`: stepping to the word after it is then one addition, which overflows exactly when the
// word lies at or past the bound, so that a word steps, tests and addresses with one register. Moving
// the address and the bound together moves `origin` alone.
struct Stretch {
    std::uintptr_t& origin;
    std::intptr_t& ahead;
    int64_t& anchor;
    int64_t& credit;
    const uint8_t* const& end;
    const int64_t& fetch_cost;
    const int& cost_shift;  // the least s with 2^s >= fetch_cost

    // `ahead` at the bound: one more step overflows.
    static constexpr std::intptr_t k_edge = INTPTR_MAX - 1;

    // A host address as a signed 64-bit position, so that a bound lowered below an address still
    // compares below it where addresses have their top bit set, as on 32-bit hosts.
    static int64_t at(const uint8_t* p) { return static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(p)); }

    // Past the word being run, as PC is.
    const uint8_t* next() const {
        return reinterpret_cast<const uint8_t*>(origin + static_cast<std::uintptr_t>(ahead));
    }
    // The word being run, once `step` has passed it.
    const uint8_t* word() const {
        return reinterpret_cast<const uint8_t*>(origin + static_cast<std::uintptr_t>(ahead) - 2);
    }
    // Steps past the next word, or gives false, with nothing changed, where it lies at or past the bound.
    bool step() {
        if (!__builtin_add_overflow(ahead, 2, &ahead)) [[likely]]
            return true;
        back_off();
        return false;
    }
    // Undoes a step that overflowed.
    void back_off() { ahead = static_cast<std::intptr_t>(static_cast<std::uintptr_t>(ahead) - 2); }
    // Puts the next word at `n` and the bound at `stop`; a bound at or below `n` is taken to be `n`.
    void place(const uint8_t* n, int64_t stop) {
        const int64_t room = stop - at(n);
        ahead = room > 0 ? k_edge - static_cast<std::intptr_t>(room) : k_edge;
        origin = reinterpret_cast<std::uintptr_t>(n) - static_cast<std::uintptr_t>(ahead);
    }
    // The bound as a position; at or below the next word where that word may not start.
    int64_t stop() const { return static_cast<int64_t>(origin + static_cast<std::uintptr_t>(k_edge)); }

    // Counts the words run since `anchor` into `credit`.
    void count() {
        credit -= fetch_cost * ((at(next()) - anchor) >> 1);
        anchor = at(next());
    }
    // Counts, and sets the bound again from the next word.
    void settle() {
        count();
        // Each word costs at most 2^cost_shift, so at least credit >> cost_shift words fit, and one more
        // always runs while any cycle is left.
        const int64_t words = credit > 0 ? std::max<int64_t>(1, credit >> cost_shift) : 0;
        const uint8_t* n = next();
        place(n, at(n) + std::min<int64_t>(2 * words, end - n));
    }
    // Lowers the bound by `bytes`.
    void lower(int64_t bytes) {
        std::intptr_t raised;
        if (__builtin_add_overflow(ahead, static_cast<std::intptr_t>(bytes), &raised)) [[unlikely]] {
            place(next(), 0);
            return;
        }
        origin -= static_cast<std::uintptr_t>(bytes);
        ahead = raised;
    }
    // An access's own cost: each of its cycles is worth at most one word.
    void charge(uint32_t cost) {
        credit -= cost;
        lower(2 * static_cast<int64_t>(cost));
    }
    // Goes on `delta` bytes from the next word, keeping the words counted: the anchor and the bound move
    // with it, the bound no further than the window's end.
    void move(std::ptrdiff_t delta) {
        move_back(delta);
        if (stop() > at(end)) place(next(), at(end));
    }
    // The same for a `delta` of at most 0, which leaves the bound inside the window.
    void move_back(std::ptrdiff_t delta) {
        origin += static_cast<std::uintptr_t>(delta);
        anchor += delta;
    }
    // Goes on past the next word, whose cycles were counted by hand: the anchor moves with it, the bound
    // stays where it was.
    void pass_counted_word() {
        anchor += 2;
        if (!step()) place(next() + 2, stop());
    }
};

// The loop's execution context for the instruction forms: its locals, live flags, and RAM through
// `Bus::direct`, which may decline. `Prefixed` is set where an EXT prefix is held, `Back` where the word's
// relative target lies at or behind the word after it. The locals are held by reference, each on its own,
// so that the compiler keeps every one in a register.
template <typename Writes, bool Prefixed, bool Back = false>
struct LoopContext {
    static constexpr bool k_general = false;

    Cpu& cpu;
    CpuState& s;
    Bus& bus;
    Writes& writes;
    const uint32_t& base;  // the window's guest address
    const uint8_t* const& begin;
    Stretch run;
    LiveFlags flags;

    // A prefixed form is reached only through the one or two prefixes it holds.
    int32_t ext_count() const {
        if constexpr (Prefixed) {
            const int32_t held = s.ext_count;
            if (held < 1 || held > 2) __builtin_unreachable();
            return held;
        }
        return 0;
    }
    void clear_ext() {
        if constexpr (Prefixed) s.ext_count = 0;
    }
    uint32_t pc_of(const uint8_t* p) const { return base + static_cast<uint32_t>(p - begin); }
    uint32_t next_pc() const { return pc_of(run.next()); }
    uint32_t word_pc() const { return pc_of(run.word()); }

    void nz(uint32_t result) { flags.nz = result; }
    uint32_t nzvc(const isa::Arith& x) { return flags.nzvc(x); }
    uint32_t carry() const { return flags.c; }
    bool holds(isa::Condition condition) const { return flags.holds(condition); }

    // An access made directly in RAM, its cost charged to the run; false, with nothing done, where
    // `Bus::direct` declines it.
    template <Width W>
    bool load(uint32_t address, uint32_t& value) {
        const DirectAccess access = bus.direct<isa::access_size(W), false>(address);
        if (access.host == nullptr) return false;
        if constexpr (isa::access_size(W) == 1) value = isa::extend<W>(*access.host);
        if constexpr (isa::access_size(W) == 2) value = isa::extend<W>(load16(access.host));
        if constexpr (isa::access_size(W) == 4) value = load32(access.host);
        if (access.cost != 0) run.charge(access.cost);
        clear_ext();
        return true;
    }
    template <Width W>
    bool store(uint32_t address, uint32_t value) {
        const DirectAccess access = bus.direct<isa::access_size(W), true>(address);
        if (access.host == nullptr) {
            // Untimed registers and the flash are written from here, as neither reads the cycle counts or
            // the CPU; every other device takes the general path.
            if constexpr (isa::access_size(W) > 2) {
                return false;
            } else if (Bus::in_io_registers(address)) {
                if (!writes.template untimed<isa::access_size(W)>(address, value)) return false;
            } else if (isa::access_size(W) == 2 && Bus::in_flash(address)) {
                const int32_t cost = writes.flash16(address, static_cast<uint16_t>(value));
                if (cost < 0) return false;
                run.charge(static_cast<uint32_t>(cost));
            } else {
                return false;
            }
            clear_ext();
            return true;
        }
        if constexpr (W == Width::Byte) *access.host = static_cast<uint8_t>(value);
        if constexpr (W == Width::Half) store16(access.host, static_cast<uint16_t>(value));
        if constexpr (W == Width::Word) store32(access.host, value);
        if (access.cost != 0) run.charge(access.cost);
        clear_ext();
        return true;
    }
    bool push(uint32_t value) {
        if (!store<Width::Word>(s.sp - 4, value)) return false;
        s.sp -= 4;
        return true;
    }
    bool pop(uint32_t& value) {
        if (!load<Width::Word>(s.sp, value)) return false;
        s.sp += 4;
        return true;
    }
    // A relative target, as a distance in bytes from the next word.
    struct Ahead {
        std::ptrdiff_t bytes;
    };
    // Within the window a distance fits 32 bits; a target outside it gives an offset outside it too.
    Ahead relative(uint32_t distance) const { return {static_cast<int32_t>(distance)}; }

    // The loop's dispatch sends a delayed branch to the general path, which holds its slot.
    static constexpr bool delayed(uint16_t) { return false; }
    template <typename Target>
    void branch(uint16_t, Target target, uint8_t) {
        jump(target);
    }
    // An odd address is never a word of the window.
    void jump(uint32_t target) {
        if ((target & 1) != 0)
            leave(target);
        else
            jump(relative(target - next_pc()));
    }

    // Goes on at `target`, an even distance away: words lie at even offsets in the window. A target
    // outside the window ends the run with PC there. A target behind can only lie before the window's
    // start, and going back leaves the bound inside the window.
    void jump(Ahead target) {
        const int64_t to = Stretch::at(run.next()) + target.bytes;
        if constexpr (Back) {
            if (to >= Stretch::at(begin))
                run.move_back(target.bytes);
            else
                leave(next_pc() + static_cast<uint32_t>(target.bytes));
        } else if (to >= Stretch::at(begin) && to < Stretch::at(run.end)) {
            run.move(target.bytes);
        } else {
            leave(next_pc() + static_cast<uint32_t>(target.bytes));
        }
    }
    // While the loop runs, PC holds the address where it ends should the next word be the window's end.
    void leave(uint32_t target) {
        s.pc = target;
        run.move(run.end - run.next());
    }
};

// A context that only answers an unprefixed word's relative target, as a distance from the word after it.
struct DistanceProbe {
    CpuState s;
    static constexpr int32_t ext_count() { return 0; }
    static int32_t relative(uint32_t distance) { return static_cast<int32_t>(distance); }
};

// Whether the word of a relative form, unprefixed, jumps to the word after it or behind.
inline bool jumps_back(uint16_t word) {
    return isa::forms::relative_target(DistanceProbe{}, word) <= 0;
}

}  // namespace plain_run

// Runs code from the fetch window until `cycle_counter` reaches `until`, the code leaves the window, or the
// CPU is no longer in plain state (halted, or an exception held). The word's host address, the flags and
// the cycles left are held in locals. Words that cannot report, raise an exception or reach a device (but
// for a store that no device can tell from the step's) run inline, through the same form definitions as the
// step; a form either runs whole and goes on to the next word (or to where it jumped), or leaves everything
// as it was and hands the word to `general`, which writes the locals back, runs the word's handler as
// `step` does, steps through any prefixes and delay slot that follow, and reads the locals again. Every
// instruction charges and changes exactly what `step` would.
template <typename Writes>
[[gnu::flatten]] void Cpu::run_plain(uint64_t& cycle_counter, uint64_t until, Writes& writes) {
    using namespace plain_run;
    // Each form's entry: unprefixed; after a prefix, where a form that takes none first raises the warning
    // the step raises; and, for a relative jump, unprefixed going back.
#define VANTLE_TARGET(encoding, syntax, handler, slot, ext, flow, path) VANTLE_TARGET_##path(handler)
#define VANTLE_TARGET_step(handler)
#define VANTLE_TARGET_loop(handler) &&form_##handler,
#define VANTLE_TARGET_loop_relative(handler) &&form_##handler,
#define VANTLE_TARGET_prefix(handler) &&form_##handler,
#define VANTLE_PREFIXED_TARGET(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_PREFIXED_TARGET_##path(handler, ext)
#define VANTLE_PREFIXED_TARGET_step(handler, ext)
#define VANTLE_PREFIXED_TARGET_loop(handler, ext) VANTLE_PREFIXED_TARGET_##ext(handler)
#define VANTLE_PREFIXED_TARGET_loop_relative(handler, ext) VANTLE_PREFIXED_TARGET_##ext(handler)
#define VANTLE_PREFIXED_TARGET_prefix(handler, ext) &&prefixed_##handler,
#define VANTLE_PREFIXED_TARGET_ext(handler) &&prefixed_##handler,
#define VANTLE_PREFIXED_TARGET_no_ext(handler) &&warned,
#define VANTLE_WARNED_TARGET(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_WARNED_TARGET_##path(syntax, ext)
#define VANTLE_WARNED_TARGET_step(syntax, ext)
#define VANTLE_WARNED_TARGET_loop(syntax, ext) VANTLE_WARNED_TARGET_##ext(syntax)
#define VANTLE_WARNED_TARGET_loop_relative(syntax, ext) VANTLE_WARNED_TARGET_##ext(syntax)
#define VANTLE_WARNED_TARGET_prefix(syntax, ext) nullptr,
#define VANTLE_WARNED_TARGET_ext(syntax) nullptr,
#define VANTLE_WARNED_TARGET_no_ext(syntax) \
    std::string_view(syntax).find("[%rb]") == std::string_view::npos ? &&consumed : &&held,
#define VANTLE_BACK_TARGET(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_BACK_TARGET_##path(handler)
#define VANTLE_BACK_TARGET_step(handler)
#define VANTLE_BACK_TARGET_loop(handler) nullptr,
#define VANTLE_BACK_TARGET_loop_relative(handler) &&back_##handler,
#define VANTLE_BACK_TARGET_prefix(handler) nullptr,
    static const void* const k_targets[] = {&&general, VANTLE_INSTRUCTION_SET(VANTLE_TARGET)};
    static const void* const k_prefixed_targets[] = {&&general,
                                                     VANTLE_INSTRUCTION_SET(VANTLE_PREFIXED_TARGET)};
    static const void* const k_back_targets[] = {nullptr, VANTLE_INSTRUCTION_SET(VANTLE_BACK_TARGET)};
    // The forms that take no prefix, once it has been warned of.
    static const void* const k_warned_targets[] = {nullptr, VANTLE_INSTRUCTION_SET(VANTLE_WARNED_TARGET)};
#undef VANTLE_TARGET
#undef VANTLE_TARGET_step
#undef VANTLE_TARGET_loop
#undef VANTLE_TARGET_loop_relative
#undef VANTLE_TARGET_prefix
#undef VANTLE_PREFIXED_TARGET
#undef VANTLE_PREFIXED_TARGET_step
#undef VANTLE_PREFIXED_TARGET_loop
#undef VANTLE_PREFIXED_TARGET_loop_relative
#undef VANTLE_PREFIXED_TARGET_prefix
#undef VANTLE_PREFIXED_TARGET_ext
#undef VANTLE_PREFIXED_TARGET_no_ext
#undef VANTLE_WARNED_TARGET
#undef VANTLE_WARNED_TARGET_step
#undef VANTLE_WARNED_TARGET_loop
#undef VANTLE_WARNED_TARGET_loop_relative
#undef VANTLE_WARNED_TARGET_prefix
#undef VANTLE_WARNED_TARGET_ext
#undef VANTLE_WARNED_TARGET_no_ext
#undef VANTLE_BACK_TARGET
#undef VANTLE_BACK_TARGET_step
#undef VANTLE_BACK_TARGET_loop
#undef VANTLE_BACK_TARGET_loop_relative
#undef VANTLE_BACK_TARGET_prefix
    static_assert(std::size(k_targets) == k_fast_forms && std::size(k_prefixed_targets) == k_fast_forms &&
                  std::size(k_back_targets) == k_fast_forms && std::size(k_warned_targets) == k_fast_forms);
    // Every word's own target, so that an unprefixed word dispatches with a single load.
    static const std::array<const void*, k_instruction_words> k_word_targets = [] {
        std::array<const void*, k_instruction_words> targets{};
        for (std::size_t word = 0; word < k_instruction_words; ++word) {
            const auto form = static_cast<uint8_t>(fast_form_table[word]);
            const bool back = k_back_targets[form] != nullptr && jumps_back(static_cast<uint16_t>(word));
            targets[word] = back ? k_back_targets[form] : k_targets[form];
        }
        return targets;
    }();

    CpuState& s = state;
    if (!LiveFlags::fits(s.psr)) return;
    const FetchWindow window = bus_.fetch_window(s.pc);
    const uint32_t base = window.base;
    const uint8_t* const begin = window.host;
    const uint8_t* const end = begin + 2 * window.halfwords;
    const int64_t fetch_cost = window.cost;
    const int cost_shift = std::bit_width(window.cost - 1);
    std::uintptr_t origin = 0;
    std::intptr_t ahead = 0;
    int64_t anchor = Stretch::at(end);
    int64_t credit = static_cast<int64_t>(until - cycle_counter);
    Stretch run{origin, ahead, anchor, credit, end, fetch_cost, cost_shift};
    run.place(end, anchor);
    // The anchor and the credit are used only by jumps, costed accesses and slow paths: kept in memory,
    // they leave the registers to the locals every word uses.
    asm("" : : "r"(&anchor) : "memory");
    uint32_t nz = 0;
    uint8_t v = 0;
    uint8_t c = 0;
    LiveFlags flags{nz, v, c};
    flags.from_psr(s.psr);
    LoopContext<Writes, false> unprefixed{*this, s, bus_, writes, base, begin, run, flags};
    LoopContext<Writes, true> prefixed{*this, s, bus_, writes, base, begin, run, flags};
    LoopContext<Writes, false, true> back{*this, s, bus_, writes, base, begin, run, flags};
    unprefixed.jump(s.pc);
    if (run.next() == end) return;
    s.pc = unprefixed.pc_of(end);
    int64_t synced = credit;  // the cycles left when bus.cycles was last brought up to date
    const FastForm* const forms = fast_form_table.data();
    // In a register of its own: formed anew from the program counter, it costs every word one more
    // host instruction.
    const void* const* word_targets = k_word_targets.data();
    uint32_t word = 0;  // as wide as the dispatch index, so that one register holds both
    uint32_t cycles_before = 0;
    uint32_t spent = 0;
    bool stepped = false;  // whether the general path stepped through prefixes or a delay slot
    bool warned = false;   // whether the word the general path takes has had its EXT warning
    const uint8_t* resume = nullptr;

// Each form goes on to the next word's dispatch itself, so that a guest instruction costs a single host
// jump between forms. The dispatch table's address is asked for in a register at every dispatch: g++
// otherwise keeps it on the stack, which costs every word a load.
#define VANTLE_NEXT_WORD                                   \
    VANTLE_ADD_OR_GO(ahead, std::intptr_t{2}, past_bound); \
    word = load16(run.word());                             \
    asm("" : "+r"(word_targets));                          \
    goto* word_targets[word];

refill:
    // The word to go on at is known before the count, and read from there: read where the count puts the
    // origin, it would wait for the count.
    resume = run.next();
    run.settle();
    if (credit <= 0 || resume == end) goto finish;
    run.step();
    word = load16(resume);
    goto* word_targets[word];
past_bound:
    run.back_off();
    goto refill;

// A form that takes no prefix has no entry of its own after one: `warned`, below, raises the step's
// warning and runs it.
#define VANTLE_FORM_LABEL(encoding, syntax, handler, slot, ext, flow, path) \
    VANTLE_FORM_LABEL_##path(handler, ext)
#define VANTLE_FORM_LABEL_step(handler, ext)
#define VANTLE_FORM_LABEL_loop(handler, ext)                                   \
    form_##handler : if (!isa::forms::handler(unprefixed, word)) goto general; \
    VANTLE_NEXT_WORD                                                           \
    VANTLE_PREFIXED_LABEL_##ext(handler)
#define VANTLE_FORM_LABEL_loop_relative(handler, ext)         \
    VANTLE_FORM_LABEL_loop(handler, ext) back_##handler       \
        : if (!isa::forms::handler(back, word)) goto general; \
    VANTLE_NEXT_WORD
#define VANTLE_FORM_LABEL_prefix(handler, ext)                \
    form_##handler : isa::forms::handler(unprefixed, word);   \
    goto prefix_held;                                         \
    prefixed_##handler : isa::forms::handler(prefixed, word); \
    goto prefix_held;
#define VANTLE_PREFIXED_LABEL_ext(handler)                                       \
    prefixed_##handler : if (!isa::forms::handler(prefixed, word)) goto general; \
    VANTLE_NEXT_WORD
#define VANTLE_PREFIXED_LABEL_no_ext(handler)
    VANTLE_INSTRUCTION_SET(VANTLE_FORM_LABEL)
#undef VANTLE_FORM_LABEL
#undef VANTLE_FORM_LABEL_step
#undef VANTLE_FORM_LABEL_loop
#undef VANTLE_FORM_LABEL_loop_relative
#undef VANTLE_FORM_LABEL_prefix
#undef VANTLE_PREFIXED_LABEL_ext
#undef VANTLE_PREFIXED_LABEL_no_ext

// Every form's warning of a prefix it does not take, the fetch its report's disassembly makes charged to
// the word, as the step raises it before the word runs.
warned:
    if (sink->admit(DiagKind::Warning, k_ext_incompat.id, prefixed.word_pc())) [[unlikely]] {
        cycles_before = bus_.cycles;
        show_ext_incompat(prefixed.word_pc());
        spent = bus_.cycles - cycles_before;
        synced -= spent;
        run.charge(spent);
    }
    goto* k_warned_targets[static_cast<uint8_t>(forms[word])];
// A form that consumes the prefixes before anything else runs as it would unprefixed.
consumed:
    s.ext_count = 0;
    ahead -= 2;
    VANTLE_NEXT_WORD
// One that reads them, as [%rb]+ does its displacement, takes the general path, which does not warn again.
held:
    warned = true;
    goto general;
#undef VANTLE_NEXT_WORD

prefix_held:
    if (!run.step()) {
        run.settle();
        if (run.next() == end || credit <= 0) goto finish;
        run.step();
    }
    word = load16(run.word());
    goto* k_prefixed_targets[static_cast<uint8_t>(forms[word])];

general:
    // Devices read the master cycle count as it stood when the instruction began. The words before this
    // one are counted, and from here on `credit` is kept by hand with the next word at this one.
    ahead -= 2;
    run.count();
    cycle_counter = until - static_cast<uint64_t>(credit);
    s.pc = unprefixed.next_pc() + 2;
    s.psr = flags.into_psr(s.psr);
    credit -= fetch_cost;
    bus_.cycles += static_cast<uint32_t>(synced - credit);
    cycles_before = bus_.cycles;
    if (warned) [[unlikely]] {
        warned = false;
        run_prefixed(s.pc - 2, word);
    } else {
        execute(s.pc - 2, word);
    }
    // The bound holds as it was less two bytes for each cycle spent beyond a word in sequence, its fetch
    // being counted here by hand; after a prefix or a delay slot it is set again from the cycles left.
    spent = bus_.cycles - cycles_before;
    credit -= spent;
    stepped = (s.ext_count | int32_t{s.delay_pending}) != 0;
    if (stepped) [[unlikely]] {
        while ((s.ext_count | int32_t{s.delay_pending}) != 0 && !s.halted && credit > 0) {
            cycle_counter = until - static_cast<uint64_t>(credit);
            credit -= general_step();
        }
    }
    synced = credit;
    // Everything is written back here, so a CPU that stops being plain simply returns. A request the
    // slot held is entered after its word's fault check, so a fault in its pushes is still latched.
    if (s.halted || !nothing_held() || !LiveFlags::fits(s.psr) || !bus_.fetch_window_holds(window)) {
        cycle_counter = until - static_cast<uint64_t>(credit);
        return;
    }
    flags.from_psr(s.psr);
    // Most words that come here reach a device and go on to the next word.
    if (s.pc == unprefixed.next_pc() + 2) {
        run.pass_counted_word();
    } else {
        unprefixed.jump(s.pc);
    }
    if (run.next() != end) s.pc = unprefixed.pc_of(end);
    if (stepped) goto refill;
    // The bound is lowered once the next word is placed, which lowers it further only where a jump met the
    // window's end, and the word is read from where it was placed, so that the read does not wait for the
    // cycles this one spent.
    resume = run.next();
    run.lower(2 * (static_cast<int64_t>(spent) + 1));
    if (!run.step()) goto refill;
    word = load16(resume);
    goto* word_targets[word];

finish:
    run.count();
    if (run.next() != end) s.pc = unprefixed.next_pc();
    s.psr = flags.into_psr(s.psr);
    bus_.cycles += static_cast<uint32_t>(synced - credit);
    cycle_counter = until - static_cast<uint64_t>(credit);
}

#undef VANTLE_ADD_OR_GO

}  // namespace vantle

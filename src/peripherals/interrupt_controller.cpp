/*
 * Keeps the interrupt controller's register bytes and decides which source the CPU is asked to
 * take. Raising a source sets its factor flag and, if the source is enabled, passes its vector and
 * level straight to `request`; dispatch later rescans the flags for what is still pending. Guest
 * writes arrive through the bus handlers and write8, which hands factor flags to write_flags. The
 * paths meet in `state`, whose dirty mark tells dispatch that a rescan is due. attach has to come
 * first, since calling an empty `request` throws.
 */
#include "peripherals/interrupt_controller.h"

#include <array>
#include <utility>

#include "bus/bus.h"

namespace vantle {

namespace {

// The sizes add up to the 64 bytes that attach maps, without gaps.
constexpr std::array<IoRegister, 34> k_registers{{
    {0x040260, 1, "port 0 and port 1 priority", "bits 0-2 port 0, bits 4-6 port 1"},
    {0x040261, 1, "port 2 and port 3 priority", "bits 0-2 port 2, bits 4-6 port 3"},
    {0x040262, 1, "key input 0 and key input 1 priority", "bits 0-2 key input 0, bits 4-6 key input 1"},
    {0x040263, 1, "HSDMA 0 and HSDMA 1 priority", "bits 0-2 HSDMA 0, bits 4-6 HSDMA 1"},
    {0x040264, 1, "HSDMA 2 and HSDMA 3 priority", "bits 0-2 HSDMA 2, bits 4-6 HSDMA 3"},
    {0x040265, 1, "IDMA priority", "bits 0-2 IDMA"},
    {0x040266, 1, "16-bit timer 0 and 16-bit timer 1 priority",
     "bits 0-2 16-bit timer 0, bits 4-6 16-bit timer 1"},
    {0x040267, 1, "16-bit timer 2 and 16-bit timer 3 priority",
     "bits 0-2 16-bit timer 2, bits 4-6 16-bit timer 3"},
    {0x040268, 1, "16-bit timer 4 and 16-bit timer 5 priority",
     "bits 0-2 16-bit timer 4, bits 4-6 16-bit timer 5"},
    {0x040269, 1, "8-bit timers and serial 0 priority", "bits 0-2 8-bit timers, bits 4-6 serial 0"},
    {0x04026A, 1, "serial 1 and A/D converter priority", "bits 0-2 serial 1, bits 4-6 A/D converter"},
    {0x04026B, 1, "clock timer priority", "bits 0-2 clock timer"},
    {0x04026C, 1, "port 4 and port 5 priority", "bits 0-2 port 4, bits 4-6 port 5"},
    {0x04026D, 1, "port 6 and port 7 priority", "bits 0-2 port 6, bits 4-6 port 7"},
    {0x04026E, 2, "reserved", "stored only"},
    {0x040270, 1, "interrupt enable 0",
     "bit 0 port 0, bit 1 port 1, bit 2 port 2, bit 3 port 3, bit 4 key input 0, bit 5 key input 1"},
    {0x040271, 1, "interrupt enable 1",
     "bit 0 HSDMA 0, bit 1 HSDMA 1, bit 2 HSDMA 2, bit 3 HSDMA 3, bit 4 IDMA"},
    {0x040272, 1, "interrupt enable 2",
     "bit 2 16-bit timer 0 compare B, bit 3 16-bit timer 0 compare A, bit 6 16-bit timer 1 compare B, bit 7 "
     "16-bit timer 1 compare A"},
    {0x040273, 1, "interrupt enable 3",
     "bit 2 16-bit timer 2 compare B, bit 3 16-bit timer 2 compare A, bit 6 16-bit timer 3 compare B, bit 7 "
     "16-bit timer 3 compare A"},
    {0x040274, 1, "interrupt enable 4",
     "bit 2 16-bit timer 4 compare B, bit 3 16-bit timer 4 compare A, bit 6 16-bit timer 5 compare B, bit 7 "
     "16-bit timer 5 compare A"},
    {0x040275, 1, "interrupt enable 5",
     "bit 0 8-bit timer 0, bit 1 8-bit timer 1, bit 2 8-bit timer 2, bit 3 8-bit timer 3"},
    {0x040276, 1, "interrupt enable 6",
     "bit 0 serial 0 error, bit 1 serial 0 receive, bit 2 serial 0 transmit, bit 3 serial 1 error, bit 4 "
     "serial 1 receive, bit 5 serial 1 transmit"},
    {0x040277, 1, "interrupt enable 7",
     "bit 0 A/D converter, bit 1 clock timer, bit 2 port 4, bit 3 port 5, bit 4 port 6, bit 5 port 7"},
    {0x040278, 8, "reserved", "stored only"},
    {0x040280, 1, "interrupt factor flags 0",
     "bit 0 port 0, bit 1 port 1, bit 2 port 2, bit 3 port 3, bit 4 key input 0, bit 5 key input 1"},
    {0x040281, 1, "interrupt factor flags 1",
     "bit 0 HSDMA 0, bit 1 HSDMA 1, bit 2 HSDMA 2, bit 3 HSDMA 3, bit 4 IDMA"},
    {0x040282, 1, "interrupt factor flags 2",
     "bit 2 16-bit timer 0 compare B, bit 3 16-bit timer 0 compare A, bit 6 16-bit timer 1 compare B, bit 7 "
     "16-bit timer 1 compare A"},
    {0x040283, 1, "interrupt factor flags 3",
     "bit 2 16-bit timer 2 compare B, bit 3 16-bit timer 2 compare A, bit 6 16-bit timer 3 compare B, bit 7 "
     "16-bit timer 3 compare A"},
    {0x040284, 1, "interrupt factor flags 4",
     "bit 2 16-bit timer 4 compare B, bit 3 16-bit timer 4 compare A, bit 6 16-bit timer 5 compare B, bit 7 "
     "16-bit timer 5 compare A"},
    {0x040285, 1, "interrupt factor flags 5",
     "bit 0 8-bit timer 0, bit 1 8-bit timer 1, bit 2 8-bit timer 2, bit 3 8-bit timer 3"},
    {0x040286, 1, "interrupt factor flags 6",
     "bit 0 serial 0 error, bit 1 serial 0 receive, bit 2 serial 0 transmit, bit 3 serial 1 error, bit 4 "
     "serial 1 receive, bit 5 serial 1 transmit"},
    {0x040287, 1, "interrupt factor flags 7",
     "bit 0 A/D converter, bit 1 clock timer, bit 2 port 4, bit 3 port 5, bit 4 port 6, bit 5 port 7"},
    {0x040288, 23, "reserved", "stored only"},
    {0x04029F, 1, "flag mode",
     "bit 0: a written 1 clears a factor flag, else a write sets the flags outright"},
}};

constexpr uint32_t k_priority_end = 0x0E;  // priority bytes 0x040260-0x04026D
constexpr uint32_t k_enable_begin = 0x10;
constexpr uint32_t k_enable_end = 0x18;
constexpr uint32_t k_flag_begin = InterruptController::k_flags_offset;
constexpr uint32_t k_flag_end = k_flag_begin + InterruptController::k_flags_bytes;
constexpr uint8_t k_flag_mode_reset = 0x07;

// The bit of a source's factor flag in `State::fixed`.
uint64_t flag_bit_of(const InterruptSource& row) {
    // `fixed` mirrors the eight flag bytes bit for bit, so write_flags can clear levels with a
    // shifted flag byte. For timer16_1_a, flag byte 0x22 and bit 7, the position is 2 * 8 + 7 =
    // 23. The one must be 64 bits wide: port7 lands on bit 61.
    return uint64_t{1} << ((row.flag_byte - k_flag_begin) * 8 + row.flag_bit);
}

// A value cast from outside the enumeration names no source.
bool known(IrqSource source) {
    // The unsigned cast folds both bounds into one test: -1 becomes 0xFFFFFFFF and fails just as
    // 39 does.
    return static_cast<uint32_t>(source) < static_cast<uint32_t>(k_interrupt_source_count);
}

}  // namespace

std::span<const IoRegister> InterruptController::registers() {
    return k_registers;
}

// The handlers keep `this` and pointers into state.regs, so the controller must stay at its
// address while the bus holds them.
void InterruptController::attach(Bus& bus, Request request_fn) {
    request = std::move(request_fn);
    for (uint32_t offset = 0; offset < k_register_bytes; offset += 2) {
        bus.register_io(
            k_base + offset,
            untimed(plain_register(state.regs.data() + offset, [this, offset](uint16_t value, uint16_t mask) {
                // Each byte takes its own path: a 16-bit write at offset 0x20 becomes two flag
                // writes, to 0x20 and 0x21.
                for_each_byte(value, mask, [&](uint32_t lane, uint8_t byte) { write8(offset + lane, byte); });
            })));
    }
}

// `request` and `events` lie outside `state` and stay connected. The flag mode has to be set after
// the wipe, which leaves 0 there, the mode in which a write sets the flags outright.
void InterruptController::reset() {
    state = {};
    state.regs[k_flag_mode] = k_flag_mode_reset;
}

bool InterruptController::flag_set(const InterruptSource& source) const {
    return (state.regs[source.flag_byte] >> source.flag_bit) & 1;
}

bool InterruptController::enabled(const InterruptSource& source) const {
    return (state.regs[source.enable_byte] >> source.enable_bit) & 1;
}

// Sources can share a field and then move together, as both compares of a 16-bit timer do. With
// 0x52 in byte 0x03, HSDMA 0 (shift 0) has level 2 and HSDMA 1 (shift 4) level 5.
int32_t InterruptController::priority(const InterruptSource& source) const {
    return (state.regs[source.priority_byte] >> source.priority_shift) & 7;
}

// Callers set the flag before they test the enable bit, so a source that is masked now can still
// be delivered once the guest enables it.
void InterruptController::set_flag(const InterruptSource& source) {
    state.regs[source.flag_byte] =
        static_cast<uint8_t>(state.regs[source.flag_byte] | (1u << source.flag_bit));
    state.dirty = true;
    if (events->listening())
        events->tell({.kind = EventKind::interrupt_raised, .value = static_cast<uint32_t>(source.source)});
}

// Level 0 keeps the source from being delivered, but its flag stays pending; a later priority
// write marks the state dirty and dispatch finds it. The CPU's own level is not compared here.
void InterruptController::raise(IrqSource source) {
    if (!known(source)) return;
    const InterruptSource& row = k_interrupt_sources[static_cast<std::size_t>(source)];
    set_flag(row);
    if (!enabled(row)) return;
    const int32_t level = priority(row);
    if (level == 0) return;
    request(row.vector, level);
}

// `level` replaces the guest's priority field, here and in later dispatches. It is kept as int8_t
// and must fit that range.
void InterruptController::raise_at(IrqSource source, int32_t level) {
    if (!known(source)) return;
    const InterruptSource& row = k_interrupt_sources[static_cast<std::size_t>(source)];
    set_flag(row);
    // Recorded before the enable test, so that a source enabled later is still dispatched at the
    // given level.
    state.fixed_level[static_cast<std::size_t>(source)] = static_cast<int8_t>(level);
    state.fixed |= flag_bit_of(row);
    if (!enabled(row)) return;
    request(row.vector, level);
}

// The rows are scanned only if something set `dirty`. A rise of the CPU level needs no scan, as it
// can only shut sources out; after a fall from 5 to 3, a pending level 4 source gets through.
void InterruptController::dispatch(int32_t cpu_level) {
    // A lower CPU level may now admit a source that an earlier request could not deliver.
    if (cpu_level < state.last_level) state.dirty = true;
    state.last_level = cpu_level;
    if (!state.dirty) return;

    int32_t best = -1;
    int32_t best_level = 0;
    for (int32_t source = 0; source < k_interrupt_source_count; ++source) {
        const InterruptSource& row = k_interrupt_sources[source];
        if (!flag_set(row) || !enabled(row)) continue;
        const int32_t level =
            (state.fixed & flag_bit_of(row)) != 0 ? state.fixed_level[source] : priority(row);
        if (level == 0 || level <= cpu_level) continue;
        // The strict comparison lets the earlier row win a tie, which is also the lower vector,
        // since the table's vectors ascend.
        if (level > best_level) {
            best = source;
            best_level = level;
        }
    }
    // Cleared before the callback, so that a change made during `request` marks it again. The
    // factor flag stays set until the guest acknowledges it, and lower sources wait for the next
    // rescan.
    state.dirty = false;
    if (best >= 0) request(k_interrupt_sources[best].vector, best_level);
}

void InterruptController::write8(uint32_t offset, uint8_t value) {
    if (offset >= k_flag_begin && offset < k_flag_end) {
        write_flags(offset, value);
        return;
    }
    state.regs[offset] = value;
    // Only bytes that dispatch reads can alter its choice; reserved bytes and the flag mode need
    // no rescan.
    if (offset < k_priority_end || (offset >= k_enable_begin && offset < k_enable_end)) state.dirty = true;
}

int32_t InterruptController::level_given(IrqSource source) const {
    if (!known(source)) return -1;
    const auto s = static_cast<std::size_t>(source);
    // The bit in `fixed` decides, because acknowledging a factor clears just that bit and leaves
    // the old number in fixed_level.
    return (state.fixed & flag_bit_of(k_interrupt_sources[s])) != 0 ? state.fixed_level[s] : -1;
}

}  // namespace vantle

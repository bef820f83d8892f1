#include "peripherals/interrupt_controller.h"

#include <utility>

#include "bus/bus.h"

namespace vantle {

namespace {

constexpr uint32_t k_priority_end = 0x0E;  // priority bytes 0x040260-0x04026D
constexpr uint32_t k_enable_begin = 0x10;
constexpr uint32_t k_enable_end = 0x18;
constexpr uint32_t k_flag_begin = InterruptController::k_flags_offset;
constexpr uint32_t k_flag_end = k_flag_begin + InterruptController::k_flags_bytes;
constexpr uint8_t k_flag_mode_reset = 0x07;

// The bit of a source's factor flag in `State::fixed`.
uint64_t flag_bit_of(const InterruptSource& row) {
    return uint64_t{1} << ((row.flag_byte - k_flag_begin) * 8 + row.flag_bit);
}

// A value cast from outside the enumeration names no source.
bool known(IrqSource source) {
    return static_cast<uint32_t>(source) < static_cast<uint32_t>(k_interrupt_source_count);
}

}  // namespace

void InterruptController::attach(Bus& bus, Request request_fn) {
    request = std::move(request_fn);
    for (uint32_t offset = 0; offset < k_register_bytes; offset += 2) {
        const char* name = offset < k_priority_end                             ? "priority levels"
                           : offset >= k_enable_begin && offset < k_enable_end ? "enables"
                           : offset >= k_flag_begin && offset < k_flag_end     ? "factor flags"
                           : offset + 1 == k_flag_mode                         ? "flag mode"
                                                                               : "reserved";
        bus.register_io(k_base + offset,
                        untimed(plain_register(
                            name, state.regs.data() + offset, [this, offset](uint16_t value, uint16_t mask) {
                                for_each_byte(value, mask, [&](uint32_t lane, uint8_t byte) {
                                    write8(offset + lane, byte);
                                });
                            })));
    }
}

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

int32_t InterruptController::priority(const InterruptSource& source) const {
    return (state.regs[source.priority_byte] >> source.priority_shift) & 7;
}

void InterruptController::set_flag(const InterruptSource& source) {
    state.regs[source.flag_byte] =
        static_cast<uint8_t>(state.regs[source.flag_byte] | (1u << source.flag_bit));
    state.dirty = true;
}

void InterruptController::raise(IrqSource source) {
    if (!known(source)) return;
    const InterruptSource& row = k_interrupt_sources[static_cast<std::size_t>(source)];
    set_flag(row);
    if (!enabled(row)) return;
    const int32_t level = priority(row);
    if (level == 0) return;
    request(row.vector, level);
}

void InterruptController::raise_at(IrqSource source, int32_t level) {
    if (!known(source)) return;
    const InterruptSource& row = k_interrupt_sources[static_cast<std::size_t>(source)];
    set_flag(row);
    state.fixed_level[static_cast<std::size_t>(source)] = static_cast<int8_t>(level);
    state.fixed |= flag_bit_of(row);
    if (!enabled(row)) return;
    request(row.vector, level);
}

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
        if (level > best_level) {
            best = source;
            best_level = level;
        }
    }
    state.dirty = false;
    if (best >= 0) request(k_interrupt_sources[best].vector, best_level);
}

void InterruptController::write8(uint32_t offset, uint8_t value) {
    if (offset >= k_flag_begin && offset < k_flag_end) {
        write_flags(offset, value);
        return;
    }
    state.regs[offset] = value;
    if (offset < k_priority_end || (offset >= k_enable_begin && offset < k_enable_end)) state.dirty = true;
}

int32_t InterruptController::level_given(IrqSource source) const {
    if (!known(source)) return -1;
    const auto s = static_cast<std::size_t>(source);
    return (state.fixed & flag_bit_of(k_interrupt_sources[s])) != 0 ? state.fixed_level[s] : -1;
}

}  // namespace vantle

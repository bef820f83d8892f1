#include "peripherals/interrupt_controller.h"

#include <utility>

#include "base/little_endian.h"
#include "bus/bus.h"

namespace vantle {

namespace {

constexpr uint32_t k_priority_end = 0x0E;  // priority bytes 0x040260-0x04026D
constexpr uint32_t k_enable_begin = 0x10;
constexpr uint32_t k_enable_end = 0x18;
constexpr uint32_t k_flag_begin = 0x20;
constexpr uint32_t k_flag_end = 0x28;
constexpr uint32_t k_flag_mode = 0x3F;  // 0x04029F bit 0: 1 = write-one-to-clear
constexpr uint8_t k_flag_mode_reset = 0x07;

bool in_range(int32_t source) {
    return source >= 0 && source < k_interrupt_source_count;
}

}  // namespace

void InterruptController::attach(Bus& bus, Request request_fn) {
    request = std::move(request_fn);
    level_override.fill(-1);
    for (uint32_t offset = 0; offset < k_register_bytes; offset += 2) {
        bus.register_io(
            k_base + offset,
            {[this, offset](uint32_t) { return read(offset); },
             [this, offset](uint32_t, uint16_t value) { write16(offset, value); },
             [this, offset](uint32_t address, uint8_t value) { write8(offset | (address & 1), value); }});
    }
}

void InterruptController::reset() {
    regs.fill(0);
    regs[k_flag_mode] = k_flag_mode_reset;
    level_override.fill(-1);
    last_level = 0;
    dirty = true;
}

bool InterruptController::flag_set(const InterruptSource& source) const {
    return (regs[source.flag_byte] >> source.flag_bit) & 1;
}

bool InterruptController::enabled(const InterruptSource& source) const {
    return (regs[source.enable_byte] >> source.enable_bit) & 1;
}

int32_t InterruptController::priority(const InterruptSource& source) const {
    return (regs[source.priority_byte] >> source.priority_shift) & 7;
}

void InterruptController::set_flag(const InterruptSource& source) {
    regs[source.flag_byte] = static_cast<uint8_t>(regs[source.flag_byte] | (1u << source.flag_bit));
    dirty = true;
}

void InterruptController::raise(int32_t source) {
    if (!in_range(source)) return;
    const InterruptSource& row = k_interrupt_sources[source];
    set_flag(row);
    if (!enabled(row)) return;
    const int32_t level = priority(row);
    if (level == 0) return;
    request(row.vector, level);
}

void InterruptController::raise_at(int32_t source, int32_t level) {
    if (!in_range(source)) return;
    const InterruptSource& row = k_interrupt_sources[source];
    set_flag(row);
    level_override[source] = static_cast<int8_t>(level);
    if (!enabled(row)) return;
    request(row.vector, level);
}

void InterruptController::dispatch(int32_t cpu_level) {
    // A lower CPU level may now admit a source that an earlier request could not deliver.
    if (cpu_level < last_level) dirty = true;
    last_level = cpu_level;
    if (!dirty) return;

    int32_t best = -1;
    int32_t best_level = 0;
    for (int32_t source = 0; source < k_interrupt_source_count; ++source) {
        const InterruptSource& row = k_interrupt_sources[source];
        if (!flag_set(row) || !enabled(row)) continue;
        const int32_t level = level_override[source] >= 0 ? level_override[source] : priority(row);
        if (level == 0 || level <= cpu_level) continue;
        if (level > best_level) {
            best = source;
            best_level = level;
        }
    }
    dirty = false;
    if (best >= 0) request(k_interrupt_sources[best].vector, best_level);
}

uint16_t InterruptController::read(uint32_t offset) const {
    return load16(regs.data() + offset);
}

void InterruptController::write8(uint32_t offset, uint8_t value) {
    if (offset >= k_flag_begin && offset < k_flag_end) {
        const uint8_t old = regs[offset];
        const uint8_t now = (regs[k_flag_mode] & 1) ? static_cast<uint8_t>(old & ~value) : value;
        regs[offset] = now;
        const uint8_t cleared = static_cast<uint8_t>(old & ~now);
        if (cleared != 0) {
            // A fixed level given by raise_at lasts only until the guest acknowledges the factor.
            for (int32_t source = 0; source < k_interrupt_source_count; ++source) {
                const InterruptSource& row = k_interrupt_sources[source];
                if (row.flag_byte == offset && ((cleared >> row.flag_bit) & 1)) level_override[source] = -1;
            }
        }
        dirty = true;
        return;
    }
    regs[offset] = value;
    if (offset < k_priority_end || (offset >= k_enable_begin && offset < k_enable_end)) dirty = true;
}

void InterruptController::write16(uint32_t offset, uint16_t value) {
    write8(offset, static_cast<uint8_t>(value));
    write8(offset + 1, static_cast<uint8_t>(value >> 8));
}

}  // namespace vantle

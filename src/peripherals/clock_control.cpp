#include "peripherals/clock_control.h"

#include "bus/bus.h"

namespace vantle {

namespace {

constexpr uint32_t k_control_0 = 0x040140;
constexpr uint32_t k_control_5 = 0x040145;
constexpr uint32_t k_select_first = 0x040146;
constexpr uint32_t k_select_last = 0x04014E;

}  // namespace

int32_t ClockControl::index_of(uint32_t address) {
    if (address == k_control_0) return 0;
    if (address == k_control_5) return 1;
    if (address >= k_select_first && address <= k_select_last)
        return static_cast<int32_t>(address - 0x040144);
    if (address == k_clock_option) return 11;
    return -1;
}

uint8_t ClockControl::byte(uint32_t address) const {
    const int32_t index = index_of(address);
    return index < 0 ? 0 : regs[index];
}

void ClockControl::store(uint32_t address, uint8_t value) {
    regs[index_of(address)] = value;
}

// Every handler call counts as a change, once per byte it takes or a byte write it ignores: a timer
// rereads its period after anything touched these registers.
void ClockControl::attach(Bus& bus) {
    bus.register_io(k_control_0, {[this](uint32_t) { return uint16_t{byte(k_control_0)}; },
                                  [this](uint32_t a, uint16_t v) {
                                      if ((a & 1) != 0) return;
                                      store(k_control_0, static_cast<uint8_t>(v));
                                      ++change_counter;
                                  },
                                  {}});
    bus.register_io(0x040144, {[this](uint32_t) { return static_cast<uint16_t>(byte(k_control_5) << 8); },
                               [this](uint32_t, uint16_t v) {
                                   store(k_control_5, static_cast<uint8_t>(v >> 8));
                                   ++change_counter;
                               },
                               [this](uint32_t a, uint8_t b) {
                                   if (a == k_control_5) store(k_control_5, b);
                                   ++change_counter;
                               }});
    // Timer clock selections 0x040146-0x04014D: plain byte pairs.
    for (uint32_t low = k_select_first; low < k_select_last; low += 2) {
        bus.register_io(
            low, {[this, low](uint32_t) { return static_cast<uint16_t>(byte(low) | byte(low + 1) << 8); },
                  [this, low](uint32_t, uint16_t v) {
                      store(low, static_cast<uint8_t>(v));
                      store(low + 1, static_cast<uint8_t>(v >> 8));
                      change_counter += 2;
                  },
                  [this, low](uint32_t a, uint8_t b) {
                      store(low | (a & 1), b);
                      ++change_counter;
                  }});
    }
    bus.register_io(k_select_last, {[this](uint32_t) { return uint16_t{byte(k_select_last)}; },
                                    [this](uint32_t a, uint16_t v) {
                                        if ((a & 1) != 0) return;
                                        store(k_select_last, static_cast<uint8_t>(v));
                                        ++change_counter;
                                    },
                                    {}});
    bus.register_io(k_clock_option, {[this](uint32_t) { return uint16_t{byte(k_clock_option)}; },
                                     [this](uint32_t a, uint16_t v) {
                                         if ((a & 1) != 0) return;
                                         store(k_clock_option, static_cast<uint8_t>(v));
                                         ++change_counter;
                                     },
                                     {}});
}

void ClockControl::reset() {
    regs.fill(0);
    base_is_24mhz = true;
    ++change_counter;
}

void ClockControl::set_base_clock(bool is_24mhz) {
    if (is_24mhz == base_is_24mhz) return;
    base_is_24mhz = is_24mhz;
    ++change_counter;
}

uint64_t ClockControl::tick_period(uint32_t nibble, const DivisionTable& table) const {
    if ((nibble & 8) == 0) return 0;
    const uint64_t input = base_hz() / table[nibble & 7];
    return (input + cpu_clock_hz() - 1) / input;
}

}  // namespace vantle

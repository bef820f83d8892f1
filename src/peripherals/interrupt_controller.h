#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vantle {

class Bus;

// One interrupt source: its trap vector and where its priority level, enable bit and factor flag live.
// Byte positions are offsets from 0x040260, the first register byte of the controller.
struct InterruptSource {
    int32_t vector;
    uint8_t priority_byte;
    uint8_t priority_shift;  // 0: bits 0-2, 4: bits 4-6
    uint8_t enable_byte;
    uint8_t enable_bit;
    uint8_t flag_byte;
    uint8_t flag_bit;
};

inline constexpr int32_t k_interrupt_source_count = 39;

// The row number is the source number devices pass to `raise`.
inline constexpr std::array<InterruptSource, k_interrupt_source_count> k_interrupt_sources{{
    {16, 0x00, 0, 0x10, 0, 0x20, 0},  // 0
    {17, 0x00, 4, 0x10, 1, 0x20, 1},  // 1
    {18, 0x01, 0, 0x10, 2, 0x20, 2},  // 2
    {19, 0x01, 4, 0x10, 3, 0x20, 3},  // 3
    {20, 0x02, 0, 0x10, 4, 0x20, 4},  // 4: key input 0
    {21, 0x02, 4, 0x10, 5, 0x20, 5},  // 5: key input 1
    {22, 0x03, 0, 0x11, 0, 0x21, 0},  // 6
    {23, 0x03, 4, 0x11, 1, 0x21, 1},  // 7: sound transfer complete
    {24, 0x04, 0, 0x11, 2, 0x21, 2},  // 8
    {25, 0x04, 4, 0x11, 3, 0x21, 3},  // 9
    {26, 0x05, 0, 0x11, 4, 0x21, 4},  // 10
    {30, 0x06, 0, 0x12, 2, 0x22, 2},  // 11: 16-bit timer 0 compare B
    {31, 0x06, 0, 0x12, 3, 0x22, 3},  // 12: 16-bit timer 0 compare A
    {34, 0x06, 4, 0x12, 6, 0x22, 6},  // 13: 16-bit timer 1 compare B
    {35, 0x06, 4, 0x12, 7, 0x22, 7},  // 14: 16-bit timer 1 compare A
    {38, 0x07, 0, 0x13, 2, 0x23, 2},  // 15: 16-bit timer 2 compare B
    {39, 0x07, 0, 0x13, 3, 0x23, 3},  // 16: 16-bit timer 2 compare A
    {42, 0x07, 4, 0x13, 6, 0x23, 6},  // 17: 16-bit timer 3 compare B
    {43, 0x07, 4, 0x13, 7, 0x23, 7},  // 18: 16-bit timer 3 compare A
    {46, 0x08, 0, 0x14, 2, 0x24, 2},  // 19: 16-bit timer 4 compare B
    {47, 0x08, 0, 0x14, 3, 0x24, 3},  // 20: 16-bit timer 4 compare A
    {50, 0x08, 4, 0x14, 6, 0x24, 6},  // 21: 16-bit timer 5 compare B
    {51, 0x08, 4, 0x14, 7, 0x24, 7},  // 22: 16-bit timer 5 compare A
    {52, 0x09, 0, 0x15, 0, 0x25, 0},  // 23: 8-bit timer 0 underflow
    {53, 0x09, 0, 0x15, 1, 0x25, 1},  // 24: 8-bit timer 1 underflow
    {54, 0x09, 0, 0x15, 2, 0x25, 2},  // 25: 8-bit timer 2 underflow
    {55, 0x09, 0, 0x15, 3, 0x25, 3},  // 26: 8-bit timer 3 underflow
    {56, 0x09, 4, 0x16, 0, 0x26, 0},  // 27
    {57, 0x09, 4, 0x16, 1, 0x26, 1},  // 28
    {58, 0x09, 4, 0x16, 2, 0x26, 2},  // 29
    {60, 0x0A, 0, 0x16, 3, 0x26, 3},  // 30
    {61, 0x0A, 0, 0x16, 4, 0x26, 4},  // 31
    {62, 0x0A, 0, 0x16, 5, 0x26, 5},  // 32
    {64, 0x0A, 4, 0x17, 0, 0x27, 0},  // 33
    {65, 0x0B, 0, 0x17, 1, 0x27, 1},  // 34
    {68, 0x0C, 0, 0x17, 2, 0x27, 2},  // 35
    {69, 0x0C, 4, 0x17, 3, 0x27, 3},  // 36
    {70, 0x0D, 0, 0x17, 4, 0x27, 4},  // 37
    {71, 0x0D, 4, 0x17, 5, 0x27, 5},  // 38
}};

// Collects interrupt factors as flags, applies the guest's enable bits and priority levels and presents
// the most urgent pending source to the CPU through `request`.
class InterruptController {
  public:
    using Request = std::function<void(int32_t vector, int32_t level)>;

    static constexpr uint32_t k_base = 0x040260;
    static constexpr uint32_t k_register_bytes = 64;

    InterruptController() = default;
    InterruptController(const InterruptController&) = delete;
    InterruptController& operator=(const InterruptController&) = delete;

    void attach(Bus& bus, Request request_fn);
    void reset();

    void raise(int32_t source);
    void raise_at(int32_t source, int32_t level);
    void dispatch(int32_t cpu_level);

    // Register accesses by byte offset from k_base; write16 takes an even offset.
    uint16_t read(uint32_t offset) const;
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value);

    std::array<uint8_t, k_register_bytes> regs{};
    Request request;
    std::array<int8_t, k_interrupt_source_count> level_override{};
    int32_t last_level = 0;
    bool dirty = true;

  private:
    bool flag_set(const InterruptSource& source) const;
    bool enabled(const InterruptSource& source) const;
    int32_t priority(const InterruptSource& source) const;
    void set_flag(const InterruptSource& source);
};

}  // namespace vantle

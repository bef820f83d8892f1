#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "base/little_endian.h"

namespace vantle {

// The bytes of a register one write reaches: its low byte (the even address), its high byte (the odd
// address) or both.
inline constexpr uint16_t k_low_byte = 0x00FF;
inline constexpr uint16_t k_high_byte = 0xFF00;
inline constexpr uint16_t k_both_bytes = 0xFFFF;

// A register's write handler, kept in place and called with its arguments in registers, so that a write
// costs a plain indirect call: the CPU's fast loop makes untimed writes through it. It holds a callable of
// up to 24 bytes that copies as bytes, such as a lambda capturing `this` and an offset; empty, it
// ignores the write. A byte write has an entry of its own for each half of the register, in which the
// callable is compiled with that half's mask, so that neither the caller nor the handler tests the lane.
class IoWrite {
  public:
    IoWrite() = default;
    IoWrite(std::nullptr_t) {}
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, IoWrite> && std::is_invocable_v<F&, uint16_t, uint16_t>)
        IoWrite(F f)
        : whole_(&whole<F>), byte_{&low<F>, &high<F>} {
        static_assert(sizeof(F) <= sizeof(captures_) && alignof(F) <= k_align,
                      "a register's write handler captures at most 24 bytes");
        static_assert(std::is_trivially_copyable_v<F>, "a register's write handler must copy as bytes");
        ::new (static_cast<void*>(captures_)) F(f);
    }

    void operator()(uint16_t value, uint16_t mask) const { whole_(captures_, value, mask); }
    // A byte written to the register's low byte (the even address, `odd` 0) or its high byte (`odd` 1), as
    // the call above with the byte in its place and that byte's mask.
    void byte(uint32_t odd, uint8_t value) const { byte_[odd & 1](captures_, value); }

  private:
    using Whole = void (*)(void* captures, uint16_t value, uint16_t mask);
    using Byte = void (*)(void* captures, uint8_t value);
    template <typename F>
    static F& target(void* captures) {
        return *std::launder(static_cast<F*>(captures));
    }
    template <typename F>
    static void whole(void* captures, uint16_t value, uint16_t mask) {
        target<F>(captures)(value, mask);
    }
    template <typename F>
    static void low(void* captures, uint8_t value) {
        target<F>(captures)(value, k_low_byte);
    }
    template <typename F>
    static void high(void* captures, uint8_t value) {
        target<F>(captures)(static_cast<uint16_t>(value << 8), k_high_byte);
    }
    static void ignore(void*, uint16_t, uint16_t) {}
    static void ignore_byte(void*, uint8_t) {}

    Whole whole_ = &ignore;
    Byte byte_[2] = {&ignore_byte, &ignore_byte};
    // The same room on every host, so that a handler that fits one fits all.
    static constexpr std::size_t k_align = 8;
    alignas(k_align) mutable unsigned char captures_[24]{};
};

// One 16-bit I/O register's handlers. The bus decides the width of each access, once, and the handlers see
// the whole register whatever the width: `read` answers the halfword, of which a byte read takes its
// half; `write` takes a value in the register's own bit positions (a byte for the odd address arrives in
// bits 8-15) and the mask of the bytes written. An empty read answers all ones; an empty write ignores.
struct IoHandler {
    std::function<uint16_t()> read;
    IoWrite write;
    // Where every read answers two bytes kept in host memory, low byte first, and has no other effect:
    // their address, through which the CPU's fast loop reads the register as it reads RAM.
    const uint8_t* plain_reads = nullptr;
    // Set where a write neither reads nor changes the cycle counts, the CPU, the wait states or the clock,
    // and requests no interrupt: the CPU's fast loop then makes it without bringing all that up to date.
    bool untimed_writes = false;
};

// A register that reads as the two bytes at `bytes`, low byte first, and does nothing else on a read.
inline IoHandler plain_register(const uint8_t* bytes, IoWrite write) {
    return {[bytes] { return load16(bytes); }, write, bytes};
}

// `handler`, its writes marked untimed.
inline IoHandler untimed(IoHandler handler) {
    handler.untimed_writes = true;
    return handler;
}

// What a register without byte lanes takes from a write: a byte at either address becomes the whole
// register, zero-extended.
constexpr uint16_t whole_register(uint16_t value, uint16_t mask) {
    return mask == k_high_byte ? static_cast<uint16_t>(value >> 8) : static_cast<uint16_t>(value & mask);
}

// Calls `store(index, byte)` for each byte `mask` writes, the low byte (index 0) first.
template <typename Store>
void for_each_byte(uint16_t value, uint16_t mask, Store&& store) {
    if ((mask & k_low_byte) != 0) store(0u, static_cast<uint8_t>(value));
    if ((mask & k_high_byte) != 0) store(1u, static_cast<uint8_t>(value >> 8));
}

}  // namespace vantle

#pragma once

#include <cstdint>

namespace vantle {

// A timer's bit in the aggregate's mask of running timers, which the peripheral service walks instead
// of visiting every timer. Harmless before it is attached.
class ActiveBit {
  public:
    void attach(uint32_t& mask, uint32_t bit) {
        mask_ = &mask;
        bit_ = uint32_t{1} << bit;
    }
    void set(bool running) {
        if (mask_ == nullptr) return;
        *mask_ = running ? *mask_ | bit_ : *mask_ & ~bit_;
    }

  private:
    uint32_t* mask_ = nullptr;
    uint32_t bit_ = 0;
};

}  // namespace vantle

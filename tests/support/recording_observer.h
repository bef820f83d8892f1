/*
 * Appends the reads and writes that the bus reports to one list in the order they arrive, so a
 * test can check values, widths and interleaving and compare two recordings entry by entry.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "bus/bus.h"

namespace vantle::test {

// Records what the bus tells it.
struct RecordingObserver final : BusObserver {
    struct Seen {
        bool write;
        uint32_t address;
        uint32_t value;
        uint32_t width;
        bool operator==(const Seen&) const = default;
    };
    void read(uint32_t address, uint32_t value, uint32_t width) override {
        seen.push_back({false, address, value, width});
    }
    void write(uint32_t address, uint32_t value, uint32_t width) override {
        seen.push_back({true, address, value, width});
    }
    std::vector<Seen> seen;
};

}  // namespace vantle::test

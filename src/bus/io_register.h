#pragma once

#include <cstdint>

namespace vantle {

// A register as its device lists it: its guest address (a byte register at its own, even or odd,
// address), how many bytes from there it spans, its data-sheet name and what its bit fields mean. A
// debugger prints these; the bus answers an address's name from them.
struct IoRegister {
    uint32_t address;
    uint32_t bytes;
    const char* name;
    const char* fields;
};

}  // namespace vantle

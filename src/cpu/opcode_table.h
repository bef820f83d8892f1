#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantle {

class Cpu;
using InstructionHandler = void (*)(Cpu& cpu, uint16_t word);

inline constexpr std::size_t k_instruction_words = 65536;

// The handler of every instruction word; words outside the instruction map hold isa::undefined.
// Filled by a static initializer, before any Cpu runs.
extern const std::array<InstructionHandler, k_instruction_words> opcode_table;

// What the chip guarantees for a word placed in a delay slot.
enum class SlotUse : uint8_t { Allowed, Soft, Hard };

SlotUse delay_slot_use(uint16_t word);
bool writes_sp(uint16_t word);  // add/sub %sp, and ld.w %sp, %rs
bool takes_ext(uint16_t word);

}  // namespace vantle

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/loop_forms.h"

namespace vantle {

class Cpu;
using InstructionHandler = void (*)(Cpu& cpu, uint16_t word);

inline constexpr std::size_t k_instruction_words = 65536;

// The handler of every instruction word; words outside the instruction map hold isa::undefined.
// Filled by a static initializer, before any Cpu runs.
extern const std::array<InstructionHandler, k_instruction_words> opcode_table;

// How the CPU's loop for plain code runs a word by itself, without the general step: these words touch
// nothing but registers and, through `Bus::direct`, RAM, and the EXT prefix is held for them. Every
// other word (`step`), a word whose branch is delayed, and one whose access `Bus::direct` declines (but
// for a store to a register that takes its writes untimed, or a halfword to the flash), takes the general
// path.
enum class FastForm : uint8_t {
    step,
#define VANTLE_FAST_FORM(name, takes_prefix, target) name,
    VANTLE_LOOP_FORMS(VANTLE_FAST_FORM)
#undef VANTLE_FAST_FORM
        ext_imm13,
};

inline constexpr std::size_t k_fast_forms = static_cast<std::size_t>(FastForm::ext_imm13) + 1;

// Whether the loop runs the form after an EXT prefix itself; its words are those that take one.
inline constexpr std::array<bool, k_fast_forms> k_fast_form_prefixed = {
    false,
#define VANTLE_FAST_FORM(name, takes_prefix, target) k_loop_##takes_prefix,
    VANTLE_LOOP_FORMS(VANTLE_FAST_FORM)
#undef VANTLE_FAST_FORM
        true,
};

extern const std::array<FastForm, k_instruction_words> fast_form_table;

// What the chip guarantees for a word placed in a delay slot.
enum class SlotUse : uint8_t { Allowed, Soft, Hard };

SlotUse delay_slot_use(uint16_t word);
bool writes_sp(uint16_t word);  // add/sub %sp, and ld.w %sp, %rs
bool takes_ext(uint16_t word);

// What a word does to the flow of control, for a debugger that follows calls and returns.
enum class Flow : uint8_t { none, call, ret, reti, software_exception };
Flow flow_of(uint16_t word);

}  // namespace vantle

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bus/bus.h"

namespace vantle {

// Special registers by number (the sd/ss fields): PSR, SP, ALR, AHR.
inline constexpr std::array<std::string_view, 4> k_special_register_names = {"%psr", "%sp", "%alr", "%ahr"};

// "0x{:06X}: {:04X}  {}": address, word, instruction text. Reads the word with fetch16.
std::string disassemble(Bus& bus, uint32_t address);

// The instruction text alone (mnemonic, tab, operands) of a word at an address.
std::string instruction_text(uint32_t address, uint16_t word);

// The same for a word widened by the EXT prefixes before it (`prefixes`, at most two, the first first;
// `address` is the word's own), each operand they widen shown whole as the CPU reads it: an immediate
// with the prefixes' bits (`ld.w %rd, sign6` as the `li` it is), `[%rb+N]`, `[%sp+N]` unscaled, the
// operand a register form takes in %rd's stead, and a branch's whole target. A relative target is written
// by `target`. A word that no prefix widens reads as it does alone.
std::string instruction_text(uint32_t address, uint16_t word, std::span<const uint16_t> prefixes,
                             const std::function<std::string(uint32_t)>& target);

}  // namespace vantle

#pragma once

#include <array>
#include <cstdint>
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

}  // namespace vantle

#pragma once

#include <cstdint>
#include <string>

#include "bus/bus.h"

namespace vantle {

// "0x{:06X}: {:04X}  {}": address, word, instruction text. Reads the word with fetch16.
std::string disassemble(Bus& bus, uint32_t address);

// The instruction text alone (mnemonic, tab, operands) of a word at an address.
std::string instruction_text(uint32_t address, uint16_t word);

}  // namespace vantle

#include "cpu/disassembler.h"

#include "cpu/opcode_table.h"
#include "diag/text_format.h"

namespace vantle {

namespace {

int32_t sign_extended(uint32_t value, int bits) {
    const int unused = 32 - bits;
    return static_cast<int32_t>(value << unused) >> unused;
}

}  // namespace

// The text of the word's row, each operand drawn from its field: see `instruction_set.h`.
std::string instruction_text(uint32_t address, uint16_t word) {
    const FormRow& row = isa::form_row(word);
    std::string text(row.mnemonic());
    if ((word & row.encoding.delay) != 0) text += ".d";
    const std::string_view operands = row.operands();
    if (operands.empty()) return text;
    text += '\t';
    for (std::size_t at = 0; at < operands.size();) {
        const SyntaxPiece piece = next_piece(operands, at);
        const uint32_t value = Encoding::get(row.encoding.field_mask(piece.field), word);
        switch (piece.kind) {
            case SyntaxPiece::Kind::text: text += piece.text; break;
            case SyntaxPiece::Kind::reg: text += format("%r{}", value); break;
            case SyntaxPiece::Kind::special: text += k_special_register_names[value]; break;
            case SyntaxPiece::Kind::imm:
                // imm6 shows as the word alone reads it, sign-extended.
                if (piece.bits == 6) {
                    text += format("{}", sign_extended(value, 6) * piece.scale);
                } else {
                    text += format("{}", value * static_cast<uint32_t>(piece.scale));
                }
                break;
            case SyntaxPiece::Kind::sign:
                if (row.relative()) {
                    text += format("0x{:06X}", address + static_cast<uint32_t>(2 * sign_extended(value, 8)));
                } else {
                    text += format("{}", sign_extended(value, piece.bits) * piece.scale);
                }
                break;
        }
    }
    return text;
}

std::string disassemble(Bus& bus, uint32_t address) {
    const uint16_t word = bus.fetch16(address);
    return format("0x{:06X}: {:04X}  {}", address, word, instruction_text(address, word));
}

}  // namespace vantle

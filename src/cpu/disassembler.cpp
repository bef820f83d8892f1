#include "cpu/disassembler.h"

#include "cpu/opcode_table.h"
#include "diag/text_format.h"

namespace vantle {

namespace {

int32_t sign_extended(uint32_t value, int bits) {
    const int unused = 32 - bits;
    return static_cast<int32_t>(value << unused) >> unused;
}

std::string hex(uint32_t value) {
    return format("0x{:X}", value);
}

std::string signed_hex(int32_t value) {
    return value < 0 ? "-" + hex(0u - static_cast<uint32_t>(value)) : hex(static_cast<uint32_t>(value));
}

// The prefixes' bits as the CPU joins them: e1, or e1:e2 (26 bits), before the word's own `bits`.
uint32_t joined(std::span<const uint16_t> prefixes, uint32_t own, int bits) {
    uint32_t value = 0;
    for (const uint16_t prefix : prefixes)
        value = value << 13 | (prefix & 0x1FFFu);
    return value << bits | own;
}

}  // namespace

// The text of the word's row, each operand drawn from its field: see `instruction_set.h`.
std::string instruction_text(uint32_t address, uint16_t word, std::span<const uint16_t> prefixes,
                             const std::function<std::string(uint32_t)>& target) {
    const FormRow& row = isa::form_row(word);
    const bool widened = !prefixes.empty() && row.takes_ext && row.path != LoopPath::prefix;
    const std::string_view operands = row.operands();
    if (widened && operands == "%rd, %rs") {
        // With a prefix, rd takes rs and the prefixes' value; cmp only compares them.
        const uint32_t rd = Encoding::get(row.encoding.d, word);
        const uint32_t rs = Encoding::get(row.encoding.s, word);
        const std::string value = hex(joined(prefixes, 0, 0));
        if (row.mnemonic() == "cmp") return format("cmp\t%r{}, {}", rs, value);
        return format("{}\t%r{}, %r{}, {}", row.mnemonic(), rd, rs, value);
    }
    std::string text(widened && row.syntax == "ld.w %rd, sign6" ? "li" : row.mnemonic());
    if ((word & row.encoding.delay) != 0) text += ".d";
    if (operands.empty()) return text;
    text += '\t';
    for (std::size_t at = 0; at < operands.size();) {
        const SyntaxPiece piece = next_piece(operands, at);
        const uint32_t value = Encoding::get(row.encoding.field_mask(piece.field), word);
        switch (piece.kind) {
            case SyntaxPiece::Kind::text: text += piece.text; break;
            case SyntaxPiece::Kind::reg:
                text += format("%r{}", value);
                // [%rb] with a prefix is [%rb+N].
                if (widened && piece.field == 'b' && operands.substr(at).starts_with(']'))
                    text += "+" + hex(joined(prefixes, 0, 0));
                break;
            case SyntaxPiece::Kind::special: text += k_special_register_names[value]; break;
            case SyntaxPiece::Kind::imm:
                if (widened && piece.bits == 6) {
                    // Widened, imm6 is zero-extended and no longer scaled.
                    text += hex(joined(prefixes, value, 6));
                } else if (piece.bits == 6) {
                    // imm6 shows as the word alone reads it, sign-extended.
                    text += format("{}", sign_extended(value, 6) * piece.scale);
                } else {
                    text += format("{}", value * static_cast<uint32_t>(piece.scale));
                }
                break;
            case SyntaxPiece::Kind::sign:
                if (row.relative()) {
                    // Two prefixes give bits 12-3 of the first, the second and sign8: 31 bits of halfwords.
                    const uint32_t first = prefixes.empty() ? 0 : (prefixes[0] & 0x1FFFu);
                    const int32_t halfwords =
                        prefixes.empty() ? sign_extended(value, 8)
                        : prefixes.size() == 1
                            ? sign_extended(first << 8 | value, 21)
                            : sign_extended((first >> 3) << 21 | (prefixes[1] & 0x1FFFu) << 8 | value, 31);
                    text += target(address + static_cast<uint32_t>(2 * halfwords));
                } else if (widened) {
                    // One prefix gives a signed 19-bit value, two the whole 32 bits.
                    const uint32_t whole = joined(prefixes, value, 6);
                    text += signed_hex(prefixes.size() == 1 ? sign_extended(whole, 19)
                                                            : static_cast<int32_t>(whole));
                } else {
                    text += format("{}", sign_extended(value, piece.bits) * piece.scale);
                }
                break;
        }
    }
    return text;
}

std::string instruction_text(uint32_t address, uint16_t word) {
    return instruction_text(address, word, {}, [](uint32_t target) { return format("0x{:06X}", target); });
}

std::string disassemble(Bus& bus, uint32_t address) {
    const uint16_t word = bus.fetch16(address);
    return format("0x{:06X}: {:04X}  {}", address, word, instruction_text(address, word));
}

}  // namespace vantle

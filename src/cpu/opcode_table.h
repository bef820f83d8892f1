#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cpu/instruction_set.h"

namespace vantle {

class Cpu;
using InstructionHandler = void (*)(Cpu& cpu, uint16_t word);

inline constexpr std::size_t k_instruction_words = 65536;

// What the chip guarantees for a word placed in a delay slot.
enum class SlotUse : uint8_t { Allowed, Soft, Hard };

// What a debugger must know of a word: whether it calls, returns (ret, retd), returns from an interrupt
// or enters a software exception (brk, int).
enum class Flow : uint8_t { none, call, ret, reti, software_exception };

// How the CPU's loop for plain code runs a form: see `instruction_set.h`.
enum class LoopPath : uint8_t { step, loop, loop_relative, prefix };

namespace isa::columns {

inline constexpr bool ext = true;
inline constexpr bool no_ext = false;

}  // namespace isa::columns

// An encoding as the table writes it: the fixed bits, and the bits of each operand field.
struct Encoding {
    uint16_t mask = 0;
    uint16_t value = 0;
    uint16_t d = 0;  // the register fields; a special register's field takes its letter
    uint16_t s = 0;
    uint16_t b = 0;
    uint16_t i = 0;      // the immediate
    uint16_t delay = 0;  // D

    consteval Encoding(const char* text) {
        int bits = 0;
        for (const char c : std::string_view(text)) {
            if (c == ' ') continue;
            if (bits == 16) throw "encoding: an instruction word has 16 bits";
            const uint16_t bit = static_cast<uint16_t>(1u << (15 - bits++));
            switch (c) {
                case '0': mask |= bit; break;
                case '1': mask |= bit, value |= bit; break;
                case '?': break;
                case 'd': d |= bit; break;
                case 's': s |= bit; break;
                case 'b': b |= bit; break;
                case 'i': i |= bit; break;
                case 'D': delay |= bit; break;
                default: throw "encoding: only 0, 1, ?, the field letters d, s, b, i, D and spaces";
            }
        }
        if (bits != 16) throw "encoding: an instruction word has 16 bits";
        for (const uint16_t field : {d, s, b, i, delay}) {
            // A field's bits lie together: adding its lowest bit carries through all of them.
            if (field != 0 && ((field + (field & -field)) & field) != 0) throw "encoding: a field is split";
        }
    }

    constexpr bool matches(uint16_t word) const { return (word & mask) == value; }
    constexpr uint16_t field_mask(char letter) const {
        switch (letter) {
            case 'd': return d;
            case 's': return s;
            case 'b': return b;
            case 'i': return i;
            default: return delay;
        }
    }
    // The value of a field in a word, and a word's field set to a value.
    static constexpr int shift_of(uint16_t field) {
        int n = 0;
        while (field != 0 && (field & 1u) == 0) {
            field = static_cast<uint16_t>(field >> 1);
            ++n;
        }
        return n;
    }
    static constexpr uint32_t get(uint16_t field, uint16_t word) {
        return static_cast<uint32_t>(word & field) >> shift_of(field);
    }
    static constexpr uint16_t put(uint16_t field, uint32_t value) {
        return static_cast<uint16_t>((value << shift_of(field)) & field);
    }
    constexpr int free_bits() const {
        int n = 0;
        for (uint32_t bit = 1; bit < 0x10000; bit <<= 1)
            n += (mask & bit) == 0 ? 1 : 0;
        return n;
    }
};

// One piece of a syntax's operands: literal text, or an operand drawn from a field.
struct SyntaxPiece {
    enum class Kind : uint8_t { text, reg, special, imm, sign };
    Kind kind = Kind::text;
    std::string_view text;  // the literal, or the token as written
    char field = 0;         // d, s, b or i
    int bits = 0;           // immN and signN
    int scale = 1;          // *k
};

// Reads the piece of `operands` at `at` and moves past it: %rX and %sX (but %sp) name a register field,
// immN and signN the immediate, each optionally scaled by *k; anything else up to the next of those is
// text.
constexpr SyntaxPiece next_piece(std::string_view operands, std::size_t& at) {
    const auto digits = [&](std::size_t from, std::size_t& to) {
        int n = 0;
        for (to = from; to < operands.size() && operands[to] >= '0' && operands[to] <= '9'; ++to)
            n = n * 10 + (operands[to] - '0');
        return n;
    };
    const auto token_at = [&](std::size_t p) {
        const std::string_view rest = operands.substr(p);
        if (rest.size() >= 3 && (rest.starts_with("%r") || rest.starts_with("%s")) &&
            (rest[2] == 'd' || rest[2] == 's' || rest[2] == 'b'))
            return true;
        return (rest.starts_with("imm") || rest.starts_with("sign")) && rest.size() > 3 &&
               rest[rest.starts_with("imm") ? 3 : 4] >= '0' && rest[rest.starts_with("imm") ? 3 : 4] <= '9';
    };
    const std::size_t start = at;
    if (!token_at(at)) {
        while (at < operands.size() && !token_at(at))
            ++at;
        return {SyntaxPiece::Kind::text, operands.substr(start, at - start)};
    }
    SyntaxPiece piece;
    if (operands[at] == '%') {
        piece.kind = operands[at + 1] == 'r' ? SyntaxPiece::Kind::reg : SyntaxPiece::Kind::special;
        piece.field = operands[at + 2];
        at += 3;
    } else {
        const bool sign = operands[at] == 's';
        piece.kind = sign ? SyntaxPiece::Kind::sign : SyntaxPiece::Kind::imm;
        piece.field = 'i';
        piece.bits = digits(at + (sign ? 4 : 3), at);
        if (at < operands.size() && operands[at] == '*') piece.scale = digits(at + 1, at);
    }
    piece.text = operands.substr(start, at - start);
    return piece;
}

// A row of the table, with the columns every consumer reads.
struct FormRow {
    Encoding encoding;
    std::string_view syntax;
    bool defined;  // has a handler of its own, not `undefined`
    SlotUse slot;
    bool takes_ext;
    Flow flow;
    LoopPath path;

    constexpr std::string_view mnemonic() const { return syntax.substr(0, syntax.find(' ')); }
    constexpr std::string_view operands() const {
        const std::size_t gap = syntax.find(' ');
        return gap == std::string_view::npos ? std::string_view{} : syntax.substr(gap + 1);
    }
    constexpr bool relative() const { return operands().find("sign8") != std::string_view::npos; }
};

namespace isa {

inline constexpr FormRow k_form_rows[] = {
#define VANTLE_FORM_ROW(encoding, syntax, handler, slot, ext, flow, path)                               \
    {encoding,   syntax,        std::string_view(#handler) != "undefined", SlotUse::slot, columns::ext, \
     Flow::flow, LoopPath::path},
    VANTLE_INSTRUCTION_SET(VANTLE_FORM_ROW)
#undef VANTLE_FORM_ROW
};

// Each field of an encoding is named once by the syntax, at its width; a relative jump and its path agree.
consteval bool fields_agree(const FormRow& row) {
    int named[4] = {};
    const std::string_view operands = row.operands();
    for (std::size_t at = 0; at < operands.size();) {
        const SyntaxPiece piece = next_piece(operands, at);
        if (piece.kind == SyntaxPiece::Kind::text) continue;
        const uint16_t field = row.encoding.field_mask(piece.field);
        const int width = std::popcount(field);
        if (field == 0 || (piece.bits != 0 && piece.bits != width)) return false;
        ++named[piece.field == 'd' ? 0 : piece.field == 's' ? 1 : piece.field == 'b' ? 2 : 3];
    }
    const uint16_t fields[4] = {row.encoding.d, row.encoding.s, row.encoding.b, row.encoding.i};
    for (int f = 0; f < 4; ++f) {
        if (named[f] != (fields[f] != 0 ? 1 : 0)) return false;
    }
    return row.relative() == (row.path == LoopPath::loop_relative);
}

// No word matched by two rows, and every word by one: the rows' words, which do not overlap, add up to all.
consteval bool rows_cover_every_word_once() {
    uint32_t words = 0;
    for (std::size_t a = 0; a < std::size(k_form_rows); ++a) {
        const Encoding& x = k_form_rows[a].encoding;
        if (!fields_agree(k_form_rows[a])) throw "a row's syntax does not name its encoding's fields";
        for (std::size_t b = a + 1; b < std::size(k_form_rows); ++b) {
            const Encoding& y = k_form_rows[b].encoding;
            if (((x.value ^ y.value) & x.mask & y.mask) == 0) throw "two rows match the same word";
        }
        words += 1u << x.free_bits();
    }
    return words == k_instruction_words;
}
static_assert(rows_cover_every_word_once(), "the rows leave words out");

// The row that matches a word.
constexpr const FormRow& form_row(uint16_t word) {
    for (const FormRow& row : k_form_rows) {
        if (row.encoding.matches(word)) return row;
    }
    return k_form_rows[std::size(k_form_rows) - 1];
}

}  // namespace isa

// The handler of every instruction word; words without an instruction hold isa::undefined.
// Filled by a static initializer, before any Cpu runs.
extern const std::array<InstructionHandler, k_instruction_words> opcode_table;

// How the CPU's loop for plain code runs a word by itself, without the general step: these words touch
// nothing but registers and, through `Bus::direct`, RAM. Every other word (`step`), a word whose branch is
// delayed, and one whose access `Bus::direct` declines (but for a store to a register that takes its
// writes untimed, or a halfword to the flash), takes the general path. The forms are the table's rows
// whose path is not `step`, in its order.
enum class FastForm : uint8_t {
    step,
#define VANTLE_FAST_FORM(encoding, syntax, handler, slot, ext, flow, path) VANTLE_FAST_FORM_##path(handler)
#define VANTLE_FAST_FORM_step(handler)
#define VANTLE_FAST_FORM_loop(handler) handler,
#define VANTLE_FAST_FORM_loop_relative(handler) handler,
#define VANTLE_FAST_FORM_prefix(handler) handler,
    VANTLE_INSTRUCTION_SET(VANTLE_FAST_FORM)
#undef VANTLE_FAST_FORM
#undef VANTLE_FAST_FORM_step
#undef VANTLE_FAST_FORM_loop
#undef VANTLE_FAST_FORM_loop_relative
#undef VANTLE_FAST_FORM_prefix
        count,
};

inline constexpr std::size_t k_fast_forms = static_cast<std::size_t>(FastForm::count);

extern const std::array<FastForm, k_instruction_words> fast_form_table;

SlotUse delay_slot_use(uint16_t word);
bool writes_sp(uint16_t word);  // its first operand is %sp, or a %sd that names it
bool takes_ext(uint16_t word);
Flow flow_of(uint16_t word);

}  // namespace vantle

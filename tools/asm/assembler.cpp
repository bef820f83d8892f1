/*
 * Turns assembly text into bytes in two passes over one list of statements. Parsing splits the
 * source into lines and statements and collects the declared names. The layout pass then fixes
 * each statement's address and size and gives labels and constants their values, so that the emit
 * pass can resolve forward references while it writes into a buffer of the final size. Statements
 * and operands are views into the source text, which must outlive the run; an error's column is
 * found by comparing their pointers with the line. Instructions are matched against the same form
 * table that defines the disassembler's syntax, so there is no second list of encodings here.
 */
#include "asm/assembler.h"

#include <set>

#include "cpu/disassembler.h"
#include "cpu/opcode_table.h"
#include "diag/text_format.h"

namespace vantle {

namespace {

// Beyond this a program is a typo in an address, not something to allocate.
constexpr uint32_t k_max_span = 0x1000000;

// Used for both a row's syntax and a written operand, so the two can be compared directly. MemInc
// is `[%rb]+`, and SpDisp covers `[%sp]` as well as `[%sp+N]`.
enum class Kind : uint8_t { Reg, Special, Mem, MemInc, SpDisp, Expr };

struct Operand {
    Kind kind;
    uint32_t reg = 0;       // r number, special number (psr 0, sp 1, alr 2, ahr 3) or rb
    std::string_view text;  // the expression of Expr and SpDisp
};

// What an operand of a row's syntax takes: see `instruction_set.h`.
Kind kind_of(std::string_view operand) {
    // `[%sp` has to be tested before the plain `[`, or stack operands would be classed as Mem.
    if (operand.starts_with("%s")) return Kind::Special;
    if (operand.starts_with("%r")) return Kind::Reg;
    if (operand.starts_with("[%sp")) return Kind::SpDisp;
    if (operand.starts_with("[")) return operand.ends_with("+") ? Kind::MemInc : Kind::Mem;
    return Kind::Expr;
}

// The operands of a row's syntax, one by one.
std::vector<std::string_view> syntax_operands(const FormRow& row) {
    // Splits on a comma followed by one space, the form the table uses: "%rd, sign6" gives "%rd"
    // and "sign6". An empty operand part gives an empty list, which matches a statement written
    // without operands.
    std::vector<std::string_view> operands;
    std::string_view rest = row.operands();
    while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        operands.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    }
    return operands;
}

// The field piece of an operand of a row's syntax.
SyntaxPiece field_piece(std::string_view operand) {
    // The loop has no step of its own: next_piece moves `at` past the piece it returns. An operand
    // of nothing but literal text yields a default piece.
    for (std::size_t at = 0; at < operand.size();) {
        const SyntaxPiece piece = next_piece(operand, at);
        if (piece.kind != SyntaxPiece::Kind::text) return piece;
    }
    return {};
}

// Compares only the number and the kinds of operands, never their values. A value out of range is
// therefore reported by the encoding step for the matched row, and no later row is tried.
bool takes(const FormRow& row, const std::vector<Operand>& ops) {
    const std::vector<std::string_view> operands = syntax_operands(row);
    if (operands.size() != ops.size()) return false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind != kind_of(operands[i])) return false;
        // %sp itself, as in add %sp, is the special register 1.
        if (operands[i] == "%sp" && ops[i].reg != 1) return false;
    }
    return true;
}

// A store is written ld.x or st.x, whichever its row shows.
bool names(const FormRow& row, std::string_view name) {
    // With a row whose mnemonic is ld.w and whose first operand is in brackets, st.w matches
    // because both end in ".w" after their first two characters. The final prefix test limits this
    // to names that begin with ld. or st.
    const std::string_view mnemonic = row.mnemonic();
    if (mnemonic == name) return true;
    const bool store = row.operands().starts_with("[");
    return store && mnemonic.size() == name.size() && mnemonic.size() > 3 &&
           mnemonic.substr(2) == name.substr(2) && (name.starts_with("ld.") || name.starts_with("st."));
}

// The row with this syntax.
constexpr const FormRow& row_of(std::string_view syntax) {
    for (const FormRow& row : isa::k_form_rows) {
        if (row.syntax == syntax) return row;
    }
    // Callers bind the result to a constexpr reference, so reaching this throw stops compilation:
    // a misspelt syntax string cannot survive to run time.
    throw "no such row";
}

// Strips '\r' too, so lines ending in CRLF parse like the others. The result still points into the
// source, as column_of needs, except that blank text gives a null view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The dot counts as a letter, so `.word` and `ld.w` each scan as a single identifier.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
    return is_ident_start(c) || is_digit(c);
}

// Returns 0 when the text does not begin with an identifier. Callers compare the result with the
// full size to check that the whole text is one name.
std::size_t ident_length(std::string_view s) {
    if (s.empty() || !is_ident_start(s[0])) return 0;
    std::size_t n = 1;
    while (n < s.size() && is_ident_char(s[n]))
        ++n;
    return n;
}

// Holds either a label or a mnemonic, never both: `a: b: nop` becomes three statements. Parsing
// leaves address and size at 0, and layout fills them in.
struct Statement {
    uint32_t line = 0;
    std::string_view label;     // set on a label's own statement, which has no mnemonic
    std::string_view mnemonic;  // an instruction or a directive
    std::vector<std::string_view> operands;
    uint32_t address = 0;
    uint32_t size = 0;
};

// Serves one source only, since run moves the program out and nothing resets the tables.
class Assembler {
  public:
    explicit Assembler(uint32_t origin) { program_.origin = origin; }

    AsmProgram run(std::string_view source) {
        parse(source);
        // layout runs first, to give the buffer its size. Bytes that no statement writes, the gaps
        // of `.org` and `.align`, keep the 0xFF set here.
        program_.bytes.assign(layout(), 0xFF);
        // A .set name has the value of the .set above each use.
        for (const std::string_view name : set_names_) {
            // After layout these names hold the value of their last `.set`. Left in place, a use
            // above the first `.set` would silently take that value; once erased, it is reported
            // as an error. `.equ` names stay, so instructions may use them before their
            // definition.
            if (const auto found = constants_.find(name); found != constants_.end()) constants_.erase(found);
        }
        for (const Statement& s : statements_) {
            // Label statements produce no bytes and get no entry in `lines`. Directives of size 0,
            // such as `.equ`, do get one.
            if (s.mnemonic.empty()) continue;
            placed(s, [&] { emit(s); });
            program_.lines.push_back({s.line, s.address, s.size});
        }
        // The map and --entry take a constant as they take a label.
        for (const auto& [name, value] : constants_)
            program_.labels.emplace(name, static_cast<uint32_t>(value));
        // The cast above wraps negative constants to 32 bits, so `.equ X, -1` is listed as
        // 0xFFFFFFFF. Constants join the labels only after emitting, so lookups during the passes
        // keep their signed values.
        return std::move(program_);
    }

  private:
    void parse(std::string_view source) {
        uint32_t number = 0;
        for (std::size_t start = 0; start <= source.size();) {
            std::size_t newline = source.find('\n', start);
            if (newline == std::string_view::npos) newline = source.size();
            // Must be stored before parse_line runs, because error_at looks the line up to find
            // the column.
            lines_.push_back(source.substr(start, newline - start));
            parse_line(++number, lines_.back());
            start = newline + 1;
        }
    }

    // The column, from 1, at which `at` (a part of the source) begins on line `line`; 0 where it is no
    // part of that line.
    uint32_t column_of(uint32_t line, std::string_view at) const {
        // Compares addresses, so it works only for views cut from the source, not for copies of
        // the text. One past the end is accepted: a missing operand at the end of a 10-byte line
        // gets column 11.
        const std::string_view text = lines_[line - 1];
        if (at.data() < text.data() || at.data() > text.data() + text.size()) return 0;
        return static_cast<uint32_t>(at.data() - text.data()) + 1;
    }

    AsmError error_at(uint32_t line, std::string_view at, const std::string& what) const {
        return AsmError(line, column_of(line, at), what);
    }

    // Runs `work` for statement `s`; an error it throws without a column is placed at the token it
    // quotes, where that is on the statement's line from its mnemonic on, else at the mnemonic.
    template <typename Work>
    void placed(const Statement& s, Work&& work) const {
        // For "bad register '%r16'" the column becomes that of `%r16` in the line. Both passes go
        // through here, so deeper code can throw with just a line number.
        try {
            work();
        } catch (const AsmError& e) {
            // A column already set came from the exact token and is more precise than a text
            // search.
            if (e.column() != 0) throw;
            const std::string_view start = s.mnemonic.empty() ? s.label : s.mnemonic;
            const std::string_view line = lines_[s.line - 1];
            // Searching from the mnemonic on keeps a label earlier on the line from matching the
            // quoted text.
            const std::string_view rest = line.substr(static_cast<std::size_t>(start.data() - line.data()));
            const std::string& problem = e.problem();
            const std::size_t open = problem.find('\'');
            const std::size_t close = problem.find('\'', open + 1);
            std::string_view quoted;
            if (open != std::string::npos && close != std::string::npos)
                quoted = std::string_view(problem).substr(open + 1, close - open - 1);
            // A long token is quoted cut short.
            if (quoted.ends_with("...")) quoted.remove_suffix(3);
            const std::size_t found = quoted.empty() ? std::string_view::npos : rest.find(quoted);
            throw e.at_column(
                column_of(s.line, found == std::string_view::npos ? start : rest.substr(found)));
        }
    }

    void parse_line(uint32_t number, std::string_view text) {
        // A `;` or `#` ends the line wherever it stands; the syntax has no quoted strings that
        // could hold one.
        text = trim(text.substr(0, text.find_first_of(";#")));
        while (true) {
            const std::size_t n = ident_length(text);
            // The colon must follow the name directly; `name :` is not read as a label.
            if (n == 0 || n >= text.size() || text[n] != ':') break;
            const std::string_view name = text.substr(0, n);
            if (!label_names_.insert(name).second)
                throw error_at(number, name, format("duplicate label '{}'", name));
            // Queued ahead of the line's instruction, so layout gives the label that instruction's
            // address. A label alone on its line takes the address of whatever comes next.
            statements_.push_back({number, name, {}, {}});
            text = trim(text.substr(n + 1));
        }
        if (text.empty()) return;
        const std::size_t gap = text.find_first_of(" \t");
        Statement s{number, {}, text.substr(0, gap), {}};
        // Rejects a first word that is not wholly an identifier, such as `add,` or `12`.
        if (ident_length(s.mnemonic) != s.mnemonic.size())
            throw error_at(number, s.mnemonic, format("unexpected '{}'", s.mnemonic));
        if (gap != std::string_view::npos) {
            std::string_view rest = text.substr(gap);
            while (true) {
                // A comma always separates operands, since no operand form contains one.
                const std::size_t comma = rest.find(',');
                s.operands.push_back(trim(rest.substr(0, comma)));
                // Later code reads the first character of an operand without checking its length,
                // so empty ones must be stopped here. The min below keeps substr in range when the
                // last operand is the missing one.
                if (s.operands.back().empty())
                    throw error_at(number, rest.substr(std::min(comma, rest.size())), "missing operand");
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        // Names are recorded while parsing so that the passes can tell a name used too early from
        // one that exists nowhere.
        if (s.mnemonic == ".equ" || s.mnemonic == ".set") name_constant(s);
        statements_.push_back(s);
    }

    // .equ NAME, VALUE names a value once; .set NAME, VALUE names one that a later .set may change.
    void name_constant(const Statement& s) {
        // This is the only operand count check for the two directives; both passes index operands
        // 0 and 1 relying on it.
        if (s.operands.size() != 2 || ident_length(s.operands[0]) != s.operands[0].size())
            throw error_at(s.line, s.mnemonic, format("{} expects NAME, VALUE", s.mnemonic));
        const std::string_view name = s.operands[0];
        const bool set = s.mnemonic == ".set";
        // Only a name first introduced by `.set` may come back. A `.set` that reuses a label or an
        // `.equ` name falls through to the duplicate check.
        if (set && set_names_.contains(name)) return;
        if (!label_names_.insert(name).second)
            throw error_at(s.line, name, format("duplicate label '{}'", name));
        if (set) set_names_.insert(name);
    }

    // Pass 1: the address and size of every statement, and every label's address; returns the program's
    // size in bytes.
    uint64_t layout() {
        // Held in 64 bits so that running past 0xFFFFFFFF shows up as a large value instead of
        // wrapping to 0.
        uint64_t at = program_.origin;
        for (Statement& s : statements_) {
            placed(s, [&] {
                // Tested when a statement starts, so a program may end exactly at the top of the
                // address space as long as nothing follows, not even a label.
                if (at > 0xFFFFFFFFu) throw AsmError(s.line, "program runs past address 0xFFFFFFFF");
                s.address = static_cast<uint32_t>(at);
                if (s.mnemonic.empty()) {
                    // Labels gain values in source order, which is why an expression evaluated in
                    // this pass can see only those above it.
                    program_.labels.emplace(std::string(s.label), s.address);
                    return;
                }
                // size_of reads s.address for `.org`, `.align` and the odd address check, so the
                // address has to be set first.
                const uint64_t size = size_of(s);
                // Checked before the size is added, which bounds the later allocation: a program
                // of exactly k_max_span bytes still passes.
                if (at + size - program_.origin > k_max_span)
                    throw AsmError(s.line, format("program spans more than 0x{:X} bytes", k_max_span));
                s.size = static_cast<uint32_t>(size);
                at += size;
            });
        }
        return at - program_.origin;
    }

    // Besides returning a size, this stores the values of `.equ` and `.set`, so it must run once
    // per statement and in source order.
    uint64_t size_of(const Statement& s) {
        if (s.mnemonic == ".org") {
            expect_values(s, 1, 1, "ADDR");
            const int64_t target = expression(s, s.operands[0], 0, 0xFFFFFFFF);
            if (target < s.address) {
                throw AsmError(s.line,
                               format(".org 0x{:X} is below the current address 0x{:X}", target, s.address));
            }
            // The gap itself is the size: `.org 0x100` at address 0x40 takes 0xC0 bytes.
            return static_cast<uint64_t>(target - s.address);
        }
        if (s.mnemonic == ".align") {
            expect_values(s, 1, 1, "N");
            const int64_t n = expression(s, s.operands[0], 1, k_max_span);
            // A power of two has a single bit set, and n & (n - 1) clears it. The lower limit of 1
            // above keeps out 0, which would pass this test and then divide by zero.
            if ((n & (n - 1)) != 0) throw AsmError(s.line, format(".align {} is not a power of two", n));
            // At address 6, `.align 4` gives (4 - 2) % 4 = 2. At address 8 it gives (4 - 0) % 4 =
            // 0; the outer remainder is what avoids 4 bytes of needless padding.
            return static_cast<uint64_t>((n - s.address % n) % n);
        }
        if (s.mnemonic == ".equ" || s.mnemonic == ".set") {
            constants_.insert_or_assign(std::string(s.operands[0]),
                                        expression(s, s.operands[1], -0x80000000LL, 0xFFFFFFFFLL));
            return 0;
        }
        if (s.mnemonic == ".fill") {
            expect_values(s, 1, 2, "COUNT[, BYTE]");
            // Only the count is evaluated here. The byte value waits for the second pass and may
            // name a label defined further down.
            return static_cast<uint64_t>(expression(s, s.operands[0], 0, k_max_span));
        }
        if (const uint32_t unit = data_unit(s.mnemonic); unit != 0) {
            // The upper limit is the operand count itself, so only an empty list is refused.
            expect_values(s, 1, s.operands.size(), "VALUE[, VALUE]...");
            return uint64_t{unit} * s.operands.size();
        }
        if (s.mnemonic[0] == '.') throw AsmError(s.line, format("unknown directive '{}'", s.mnemonic));
        // Data directives may sit at odd addresses, but an instruction after an odd number of
        // bytes needs an `.align 2`. Branch displacements rely on this when they halve the
        // distance.
        if (s.address % 2 != 0)
            throw AsmError(s.line, format("instruction at odd address 0x{:X}", s.address));
        return s.mnemonic == "li" ? 6 : 2;
    }

    // Bytes per value of .word, .half and .byte; 0 for anything else.
    static uint32_t data_unit(std::string_view mnemonic) {
        if (mnemonic == ".word") return 4;
        if (mnemonic == ".half") return 2;
        return mnemonic == ".byte" ? 1 : 0;
    }

    static void expect_values(const Statement& s, std::size_t low, std::size_t high, std::string_view usage) {
        if (s.operands.size() < low || s.operands.size() > high) {
            throw AsmError(s.line, format("{} expects {}", s.mnemonic, usage));
        }
    }

    // Pass 2.
    void emit(const Statement& s) {
        // The gaps already hold 0xFF, and `.equ` got its value during layout.
        if (s.mnemonic == ".org" || s.mnemonic == ".align" || s.mnemonic == ".equ") return;
        if (s.mnemonic == ".set") {
            // Evaluated again in source order, so that instructions between two `.set` lines see
            // the upper one's value.
            constants_.insert_or_assign(std::string(s.operands[0]),
                                        expression(s, s.operands[1], -0x80000000LL, 0xFFFFFFFFLL));
            return;
        }
        if (s.mnemonic == ".fill") {
            const int64_t byte = s.operands.size() == 2 ? expression(s, s.operands[1], -128, 255) : 0;
            for (uint32_t i = 0; i < s.size; ++i)
                put(s.address + i, byte, 1);
            return;
        }
        if (const uint32_t unit = data_unit(s.mnemonic); unit != 0) {
            // The range joins the signed and unsigned readings: `.byte` takes -128..255, so -1 and
            // 255 both store 0xFF, and `.half` takes -32768..65535.
            const int64_t low = unit == 4 ? -0x80000000LL : -(1LL << (8 * unit - 1));
            const int64_t high = unit == 4 ? 0xFFFFFFFFLL : (1LL << (8 * unit)) - 1;
            for (std::size_t i = 0; i < s.operands.size(); ++i) {
                put(s.address + static_cast<uint32_t>(i) * unit, expression(s, s.operands[i], low, high),
                    unit);
            }
            return;
        }
        instruction(s);
    }

    void put(uint32_t address, int64_t value, uint32_t size) {
        // Writes the lowest byte first: 0x1234 with size 2 is stored as 0x34, 0x12. There is no
        // bounds check; the address must lie in the range layout measured.
        for (uint32_t i = 0; i < size; ++i) {
            program_.bytes[address - program_.origin + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }

    void instruction(const Statement& s) {
        std::string_view name = s.mnemonic;
        // The suffix is cut only for the table lookup, while error messages quote the mnemonic as
        // written.
        const bool delayed = name.size() > 2 && name.ends_with(".d");
        if (delayed) name.remove_suffix(2);
        std::vector<Operand> ops;
        // Operands are parsed before the mnemonic is looked up, so a malformed operand is reported
        // even when the mnemonic is unknown too.
        for (std::string_view text : s.operands)
            ops.push_back(operand(s.line, text));
        // Not a table row, so it is handled ahead of the search. The full mnemonic is compared, as
        // in size_of, so `li.d` does not count as `li` in either place.
        if (s.mnemonic == "li") {
            if (ops.size() != 2 || ops[0].kind != Kind::Reg || ops[1].kind != Kind::Expr)
                throw AsmError(s.line, format("bad operands for '{}'", s.mnemonic));
            load_immediate(s, ops);
            return;
        }
        bool known = false;
        for (const FormRow& row : isa::k_form_rows) {
            // A `.d` form matches only rows that have a delay bit; on other instructions the
            // suffix leads to "unknown mnemonic".
            if (!row.defined || !names(row, name) || (delayed && row.encoding.delay == 0)) continue;
            known = true;
            // The first row in table order that fits is used, so the table's order decides between
            // rows that accept the same operand kinds.
            if (!takes(row, ops)) continue;
            put(s.address, encode(s, row, ops, delayed), 2);
            return;
        }
        if (!known) throw AsmError(s.line, format("unknown mnemonic '{}'", s.mnemonic));
        throw AsmError(s.line, format("bad operands for '{}'", s.mnemonic));
    }

    // Each operand into its field, as the row's syntax names it.
    uint16_t encode(const Statement& s, const FormRow& row, const std::vector<Operand>& ops, bool delayed) {
        const Encoding& e = row.encoding;
        uint16_t word = e.value | (delayed ? e.delay : 0);
        const std::vector<std::string_view> operands = syntax_operands(row);
        for (std::size_t i = 0; i < ops.size(); ++i) {
            // Indexing by i is valid because takes has already matched the operand count against
            // this row.
            const SyntaxPiece piece = field_piece(operands[i]);
            const uint16_t field = e.field_mask(piece.field);
            if (piece.kind == SyntaxPiece::Kind::reg || piece.kind == SyntaxPiece::Kind::special) {
                word |= Encoding::put(field, ops[i].reg);
            } else if (ops[i].kind == Kind::SpDisp) {
                // Tested ahead of the immediate cases because a stack displacement has its own
                // range and is scaled by the access size.
                word |= Encoding::put(field, sp_field(s, ops[i].text, piece.scale));
            } else if (piece.kind == SyntaxPiece::Kind::sign && row.relative()) {
                word |= Encoding::put(field, displacement(s, ops[i].text));
            } else if (piece.kind == SyntaxPiece::Kind::imm || piece.kind == SyntaxPiece::Kind::sign) {
                word |= Encoding::put(field, immediate(s, ops[i].text, piece));
            }
        }
        return word;
    }

    // An immediate's field. imm6 reads either way the disassembler may show it, signed or not.
    uint32_t immediate(const Statement& s, std::string_view text, const SyntaxPiece& piece) {
        // For 6 bits top is 64: a signed field takes -32..31, an unsigned one -32..63. A 4-bit
        // unsigned field takes 0..15.
        const int64_t top = int64_t{1} << piece.bits;
        const bool sign = piece.kind == SyntaxPiece::Kind::sign;
        const int64_t low = sign || piece.bits == 6 ? -top / 2 : 0;
        const int64_t high = sign ? top / 2 - 1 : top - 1;
        // The limits are scaled to the units the source is written in: ten bits with a scale of 4
        // accept 0..4092.
        const int64_t value = expression(s, text, low * piece.scale, high * piece.scale);
        if (value % piece.scale != 0)
            throw AsmError(s.line, format("%sp adjustment {} is not a multiple of {}", value, piece.scale));
        // A negative value comes back as a full 32-bit pattern, -1 as 0xFFFFFFFF, and is not cut
        // to the field's width here.
        return static_cast<uint32_t>(value / piece.scale);
    }

    // ext, ext, ld.w %rd, sign6: any 32-bit value in three words.
    void load_immediate(const Statement& s, const std::vector<Operand>& ops) {
        constexpr const FormRow& ext = row_of("ext imm13");
        constexpr const FormRow& load = row_of("ld.w %rd, sign6");
        // The value splits into 13, 13 and 6 bits. 0x12345678 gives 0x246 and 0x1159 for the two
        // `ext` words and 0x38 for the load.
        const auto v = static_cast<uint32_t>(expression(s, ops[1].text, -0x80000000LL, 0xFFFFFFFFLL));
        put(s.address, ext.encoding.value | Encoding::put(ext.encoding.i, v >> 19), 2);
        put(s.address + 2, ext.encoding.value | Encoding::put(ext.encoding.i, v >> 6), 2);
        put(s.address + 4,
            load.encoding.value | Encoding::put(load.encoding.d, ops[0].reg) |
                Encoding::put(load.encoding.i, v),
            2);
    }

    uint32_t displacement(const Statement& s, std::string_view text) {
        const int64_t target = expression(s, text, 0, 0xFFFFFFFF);
        if (target % 2 != 0) throw AsmError(s.line, format("branch target 0x{:X} is odd", target));
        // The unsigned subtraction wraps and the cast makes it a signed distance from the branch
        // word itself. From 0x100 to 0xF8 that is -8 bytes, a displacement of -4 and a field of
        // 0xFC.
        const auto diff = static_cast<int32_t>(static_cast<uint32_t>(target) - s.address);
        const int32_t disp = diff / 2;
        if (disp < -128 || disp > 127) {
            throw AsmError(s.line,
                           format("branch target 0x{:X} is too far: displacement {} does not fit -128..127",
                                  target, disp));
        }
        return static_cast<uint32_t>(disp) & 0xFFu;
    }

    uint32_t sp_field(const Statement& s, std::string_view text, int32_t scale) {
        // Empty text is the plain `[%sp]`. For word access the range is -128..252, and `[%sp-4]`
        // becomes -1, stored as 0x3F.
        const int64_t disp = text.empty() ? 0 : expression(s, text, -32 * scale, 63 * scale);
        if (disp % scale != 0) {
            throw AsmError(s.line, format("[%sp+{}] is not a multiple of the access size {}", disp, scale));
        }
        return static_cast<uint32_t>(disp / scale) & 0x3Fu;
    }

    static Operand operand(uint32_t line, std::string_view text) {
        if (text[0] == '%') {
            const int32_t reg = register_number(text);
            if (reg >= 0) return {Kind::Reg, static_cast<uint32_t>(reg), {}};
            // The position in the name table is the register's number, so the table's order must
            // agree with the encoding.
            for (uint32_t i = 0; i < k_special_register_names.size(); ++i) {
                if (text == k_special_register_names[i]) return {Kind::Special, i, {}};
            }
            throw AsmError(line, format("bad register '{}'", text));
        }
        if (text[0] != '[') return {Kind::Expr, 0, text};
        const std::size_t close = text.find(']');
        const std::string_view after = close == std::string_view::npos ? "" : trim(text.substr(close + 1));
        const bool increment = after == "+";
        const std::string_view inside = trim(text.substr(1, close - 1));
        if (close != std::string_view::npos && (after.empty() || increment)) {
            if (inside.starts_with("%sp")) {
                // What follows `%sp` must be nothing or start with a sign, so `[%sp8]` is refused,
                // as is `[%sp]+`. The sign stays in the text and is read as part of the
                // expression.
                const std::string_view disp = trim(inside.substr(3));
                if (!increment && (disp.empty() || disp[0] == '+' || disp[0] == '-'))
                    return {Kind::SpDisp, 1, disp};
            } else if (const int32_t reg = register_number(inside); reg >= 0) {
                return {increment ? Kind::MemInc : Kind::Mem, static_cast<uint32_t>(reg), {}};
            }
        }
        throw AsmError(line, format("bad memory operand '{}'", text));
    }

    // 0-15 for "%r0".."%r15", else -1.
    static int32_t register_number(std::string_view text) {
        if (text.size() < 3 || text.size() > 4 || !text.starts_with("%r")) return -1;
        const std::string_view digits = text.substr(2);
        // A second digit is allowed only after a 1, which rules out `%r01` and `%r20`; 16 to 19
        // are dropped by the final comparison.
        if (!is_digit(digits[0]) || (digits.size() == 2 && (digits[0] != '1' || !is_digit(digits[1]))))
            return -1;
        const int32_t n = digits.size() == 1 ? digits[0] - '0' : 10 + digits[1] - '0';
        return n <= 15 ? n : -1;
    }

    int64_t expression(const Statement& s, std::string_view text, int64_t low, int64_t high) {
        std::size_t at = 0;
        const int64_t v = sum(s, text, at);
        // sum stops at the first character it cannot use, so anything left over, as in `4*2`,
        // makes the whole expression bad.
        if (at != text.size()) throw error_at(s.line, text, format("bad expression '{}'", text));
        if (v < low || v > high) {
            throw error_at(s.line, text,
                           format("value {} out of range {}..{} for '{}'", v, low, high, s.mnemonic));
        }
        return v;
    }

    // Evaluates strictly from left to right, with no parentheses: `10 - 4 + 1` is 7. Terms are
    // limited to about 32 bits, which leaves int64_t ample room for the total.
    int64_t sum(const Statement& s, std::string_view text, std::size_t& at) {
        int64_t v = unary(s, text, at);
        while (true) {
            skip_space(text, at);
            if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return v;
            const bool minus = text[at++] == '-';
            const int64_t rhs = unary(s, text, at);
            v = minus ? v - rhs : v + rhs;
        }
    }

    int64_t unary(const Statement& s, std::string_view text, std::size_t& at) {
        bool negative = false;
        for (skip_space(text, at); at < text.size() && (text[at] == '+' || text[at] == '-');
             skip_space(text, at)) {
            // Each minus flips the sign, so `5 - -3` gives 8 and `--3` gives 3.
            negative ^= text[at++] == '-';
        }
        const int64_t v = primary(s, text, at);
        return negative ? -v : v;
    }

    int64_t primary(const Statement& s, std::string_view text, std::size_t& at) {
        if (at < text.size() && is_digit(text[at])) return number(s, text, at);
        const std::size_t n = ident_length(text.substr(at));
        if (n == 0) throw AsmError(s.line, format("bad expression '{}'", text));
        const std::string_view name = text.substr(at, n);
        at += n;
        // The order of the two lookups does not matter, because parsing refuses a name that is
        // both a constant and a label.
        if (const auto constant = constants_.find(name); constant != constants_.end())
            return constant->second;
        const auto found = program_.labels.find(name);
        if (found != program_.labels.end()) return found->second;
        // The name is declared but has no value yet. During layout this can be a label or constant
        // from further down; during emit only a `.set` name used above its first `.set`.
        if (label_names_.contains(name))
            throw error_at(s.line, name, format("label '{}' must be defined above this line", name));
        throw error_at(s.line, name, format("undefined label '{}'", name));
    }

    static int64_t number(const Statement& s, std::string_view text, std::size_t& at) {
        const bool hex = text.substr(at).starts_with("0x") || text.substr(at).starts_with("0X");
        const int64_t base = hex ? 16 : 10;
        if (hex) at += 2;
        const std::size_t first = at;
        int64_t v = 0;
        // Takes letters as well as digits, so `12ab` fails as one bad number instead of being read
        // as 12 with something after it.
        for (; at < text.size() && is_ident_char(text[at]); ++at) {
            const int64_t digit = digit_value(text[at]);
            if (digit >= base) throw AsmError(s.line, format("bad number in '{}'", text));
            v = v * base + digit;
            // Checked after each digit, so v cannot grow far enough to overflow, however long the
            // number is.
            if (v > 0xFFFFFFFFLL) throw AsmError(s.line, format("number in '{}' exceeds 32 bits", text));
        }
        // Reached for a bare `0x` with no digits after it.
        if (at == first) throw AsmError(s.line, format("bad number in '{}'", text));
        return v;
    }

    // 0-15 for a hex digit, 16 for anything else.
    static int64_t digit_value(char c) {
        if (is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 16;
    }

    static void skip_space(std::string_view text, std::size_t& at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }

    AsmProgram program_;
    std::vector<std::string_view> lines_;  // the source's lines, from line 1
    // In source order, which both passes depend on; layout writes the addresses and sizes that
    // emit reads.
    std::vector<Statement> statements_;
    std::set<std::string_view, std::less<>> label_names_;  // labels and constants
    // The subset of names that may be defined again.
    std::set<std::string_view, std::less<>> set_names_;
    std::map<std::string, int64_t, std::less<>> constants_;  // each one's value so far
};

}  // namespace

// Each call starts with empty tables. The result owns its strings and bytes, so `source` may be
// released once this returns.
AsmProgram assemble(std::string_view source, uint32_t origin) {
    return Assembler(origin).run(source);
}

}  // namespace vantle

#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "diag/text_format.h"

namespace vantle {

// The longest token an error quotes whole.
inline constexpr std::size_t k_quoted_max = 40;

// `what` with the token it quotes (between its first and its last single quote) cut to k_quoted_max
// bytes, and its length said, where it is longer: a bad token of megabytes is not echoed whole.
inline std::string with_short_quote(const std::string& what) {
    const std::size_t open = what.find('\'');
    const std::size_t close = what.rfind('\'');
    if (open == std::string::npos || close == open || close - open - 1 <= k_quoted_max) return what;
    std::size_t cut = open + 1 + k_quoted_max;
    // Not inside a UTF-8 character.
    while (cut > open + 1 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80)
        --cut;
    return what.substr(0, cut) + format("...' ({} bytes)", close - open - 1) + what.substr(close + 1);
}

// A source error of the assembler; the text is "line N: what". Its column, from 1, is the byte of the
// line where the fault lies; 0 where the assembler has not placed it yet.
class AsmError : public std::runtime_error {
  public:
    AsmError(uint32_t line, const std::string& what) : AsmError(line, 0, what) {}
    AsmError(uint32_t line, uint32_t column, const std::string& what)
        : AsmError(line, column, with_short_quote(what), Shortened{}) {}

    uint32_t line() const { return line_; }
    uint32_t column() const { return column_; }
    // The text without its line number.
    const std::string& problem() const { return problem_; }
    // The same error at `column`.
    AsmError at_column(uint32_t column) const { return AsmError(line_, column, problem_, Shortened{}); }

  private:
    struct Shortened {};
    AsmError(uint32_t line, uint32_t column, const std::string& problem, Shortened)
        : std::runtime_error(format("line {}: {}", line, problem)),
          line_(line),
          column_(column),
          problem_(problem) {}

    uint32_t line_;
    uint32_t column_;
    std::string problem_;
};

}  // namespace vantle

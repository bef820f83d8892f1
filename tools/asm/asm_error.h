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

// A source error of the assembler; the text is "line N: what".
class AsmError : public std::runtime_error {
  public:
    AsmError(uint32_t line, const std::string& what)
        : std::runtime_error(format("line {}: {}", line, with_short_quote(what))),
          line_(line),
          problem_(with_short_quote(what)) {}

    uint32_t line() const { return line_; }
    // The text without its line number.
    const std::string& problem() const { return problem_; }

  private:
    uint32_t line_;
    std::string problem_;
};

}  // namespace vantle

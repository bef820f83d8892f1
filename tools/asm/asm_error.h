#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "diag/text_format.h"

namespace vantle {

// A source error of the assembler; the text is "line N: what".
class AsmError : public std::runtime_error {
  public:
    AsmError(uint32_t line, const std::string& what)
        : std::runtime_error(format("line {}: {}", line, what)), line_(line), problem_(what) {}

    uint32_t line() const { return line_; }
    // The text without its line number.
    const std::string& problem() const { return problem_; }

  private:
    uint32_t line_;
    std::string problem_;
};

}  // namespace vantle

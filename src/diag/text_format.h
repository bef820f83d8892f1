#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// One replacement argument: a number or a piece of text.
class FormatArg {
  public:
    template <std::signed_integral T>
    FormatArg(T v) : kind_(Kind::Signed), s_(v) {}
    template <std::unsigned_integral T>
    FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(bool v) : kind_(Kind::Unsigned), u_(v ? 1 : 0) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), text_(v) {}

    void append_to(std::string& out, std::string_view field) const;

  private:
    enum class Kind { Signed, Unsigned, Text };
    Kind kind_;
    int64_t s_ = 0;
    uint64_t u_ = 0;
    std::string_view text_;
};

std::string format_args(std::string_view pattern, const FormatArg* args, std::size_t count);

// Fills brace fields in argument order: "{}" (decimal or text), "{:X}" (upper-case hex), "{:06X}",
// "{:08X}" (zero-padded hex), "{:2d}" (decimal right-aligned). Every other character, '%' included,
// is copied as it is; a field with no argument left is copied as written.
template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return format_args(pattern, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return format_args(pattern, list, sizeof...(Args));
    }
}

}  // namespace vantle

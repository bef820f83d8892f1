#include "host/command_line.h"

#include <charconv>
#include <system_error>

namespace vantle {

bool parse_count(std::string_view text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

}  // namespace vantle

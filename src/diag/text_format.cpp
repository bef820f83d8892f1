/*
 * Expands brace templates into strings. format_args() walks the pattern and hands the field text
 * after the colon to the next argument's append_to(), which parses it, turns a number into digits
 * and pads the result into the output. A malformed pattern is not an error: what cannot be matched
 * to an argument is copied through.
 */
#include "diag/text_format.h"

namespace vantle {

namespace {

struct FieldFormat {
    char fill = ' ';
    std::size_t width = 0;
    bool hex = false;
};

// "06X" gives fill '0', width 6 and hex; "2d" gives fill ' ', width 2 and decimal. Only X or x is
// looked for after the width, so other letters are ignored.
FieldFormat parse_field(std::string_view field) {
    FieldFormat out;
    if (field.empty()) return out;
    if (field.front() == '0') {
        out.fill = '0';
        field.remove_prefix(1);
    }
    while (!field.empty() && field.front() >= '0' && field.front() <= '9') {
        out.width = out.width * 10 + static_cast<std::size_t>(field.front() - '0');
        field.remove_prefix(1);
    }
    out.hex = !field.empty() && (field.front() == 'X' || field.front() == 'x');
    return out;
}

std::string digits(uint64_t v, bool hex) {
    if (v == 0) return "0";
    std::string text;
    const unsigned base = hex ? 16 : 10;
    while (v != 0) {
        // Remainders come out lowest digit first, so each goes in front.
        text.insert(text.begin(), "0123456789ABCDEF"[v % base]);
        v /= base;
    }
    return text;
}

// The sign counts toward the width and stands before zeros but after spaces: -5 at width 4 is
// "-005" with zero fill and "  -5" with space fill.
void pad(std::string& out, std::string_view body, const FieldFormat& format, bool negative) {
    std::size_t len = body.size() + (negative ? 1 : 0);
    if (format.fill == '0') {
        if (negative) out += '-';
        if (len < format.width) out.append(format.width - len, '0');
    } else {
        if (len < format.width) out.append(format.width - len, ' ');
        if (negative) out += '-';
    }
    out += body;
}

}  // namespace

void FormatArg::append_to(std::string& out, std::string_view field) const {
    const FieldFormat format = parse_field(field);
    switch (kind_) {
        case Kind::Text: pad(out, text_, format, false); break;
        case Kind::Unsigned: pad(out, digits(u_, format.hex), format, false); break;
        case Kind::Signed: {
            // Hex of a negative value shows its two's-complement bits, as a 32-bit quantity when it fits.
            if (format.hex && s_ < 0) {
                uint64_t bits = static_cast<uint64_t>(s_);
                // Makes -1 show as FFFFFFFF rather than sixteen Fs.
                if (s_ >= INT32_MIN) bits &= 0xFFFFFFFFu;
                pad(out, digits(bits, true), format, false);
            } else {
                const bool negative = s_ < 0;
                // Negating as unsigned keeps INT64_MIN well defined, since its magnitude does not
                // fit int64_t.
                const uint64_t magnitude =
                    negative ? 0 - static_cast<uint64_t>(s_) : static_cast<uint64_t>(s_);
                pad(out, digits(magnitude, format.hex), format, negative);
            }
            break;
        }
    }
}

std::string format_args(std::string_view pattern, const FormatArg* args, std::size_t count) {
    std::string out;
    out.reserve(pattern.size() + 16 * count);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '{') {
            const std::size_t close = pattern.find('}', i);
            if (close != std::string_view::npos && next < count) {
                std::string_view field = pattern.substr(i + 1, close - i - 1);
                // Braces around anything else, such as {abc}, are copied and use up no argument.
                if (field.empty() || field.front() == ':') {
                    if (!field.empty()) field.remove_prefix(1);
                    args[next++].append_to(out, field);
                    i = close + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace vantle

#include "diag/text_format.h"

namespace vantle {

namespace {

struct Spec {
    char fill = ' ';
    std::size_t width = 0;
    bool hex = false;
};

Spec parse_spec(std::string_view spec) {
    Spec out;
    if (spec.empty()) return out;
    if (spec.front() == '0') {
        out.fill = '0';
        spec.remove_prefix(1);
    }
    while (!spec.empty() && spec.front() >= '0' && spec.front() <= '9') {
        out.width = out.width * 10 + static_cast<std::size_t>(spec.front() - '0');
        spec.remove_prefix(1);
    }
    out.hex = !spec.empty() && (spec.front() == 'X' || spec.front() == 'x');
    return out;
}

std::string digits(uint64_t v, bool hex) {
    if (v == 0) return "0";
    std::string text;
    const unsigned base = hex ? 16 : 10;
    while (v != 0) {
        text.insert(text.begin(), "0123456789ABCDEF"[v % base]);
        v /= base;
    }
    return text;
}

void pad(std::string& out, std::string_view body, const Spec& spec, bool negative) {
    std::size_t len = body.size() + (negative ? 1 : 0);
    if (spec.fill == '0') {
        if (negative) out += '-';
        if (len < spec.width) out.append(spec.width - len, '0');
    } else {
        if (len < spec.width) out.append(spec.width - len, ' ');
        if (negative) out += '-';
    }
    out += body;
}

}  // namespace

void FormatArg::append_to(std::string& out, std::string_view spec_text) const {
    const Spec spec = parse_spec(spec_text);
    switch (kind_) {
        case Kind::Text: pad(out, text_, spec, false); break;
        case Kind::Unsigned: pad(out, digits(u_, spec.hex), spec, false); break;
        case Kind::Signed: {
            // Hex of a negative value shows its two's-complement bits, as a 32-bit quantity when it fits.
            if (spec.hex && s_ < 0) {
                uint64_t bits = static_cast<uint64_t>(s_);
                if (s_ >= INT32_MIN) bits &= 0xFFFFFFFFu;
                pad(out, digits(bits, true), spec, false);
            } else {
                const bool negative = s_ < 0;
                const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(s_) : static_cast<uint64_t>(s_);
                pad(out, digits(magnitude, spec.hex), spec, negative);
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

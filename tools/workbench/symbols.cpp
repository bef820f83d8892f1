/*
 * Reads a program's map and listing, and answers lookups between addresses, labels and source
 * lines. Three ordered maps hold the result: parse fills the two label maps through add,
 * parse_listing fills the source lines, and lookups by address take the nearest entry at or below.
 * The free parse functions turn text into addresses, ranges and values: parse_range and
 * parse_value build on parse_location, which builds on parse_number and the labels. Bad input
 * gives them a null result, while the file readers throw.
 */
#include "workbench/symbols.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "diag/text_format.h"
#include "host/host_files.h"

namespace vantle {

namespace {

// Calls `take` with each line's number, from 1, and its text without its LF or CRLF; empty lines are
// skipped.
template <typename Take>
void for_each_line(std::string_view text, const Take& take) {
    // Counts empty lines too, so that reported numbers match the file.
    uint32_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) take(number, line);
    }
}

}  // namespace

Symbols Symbols::read(const std::string& path) {
    return parse(read_text(path), path);
}

Symbols Symbols::parse(std::string_view text, std::string_view origin) {
    Symbols symbols;
    for_each_line(text, [&](uint32_t number, std::string_view line) {
        const std::size_t gap = line.find(' ');
        const std::optional<uint32_t> address =
            gap == std::string_view::npos ? std::nullopt : parse_number(line.substr(0, gap));
        const std::string_view name = gap == std::string_view::npos ? "" : line.substr(gap + 1);
        // The split is at the first space, so two spaces between address and name leave a space in
        // the name and the line is refused.
        if (!address || name.empty() || name.find(' ') != std::string_view::npos) {
            throw std::runtime_error(
                format("{}:{}: expected 'ADDRESS NAME', got '{}'", origin, number, line));
        }
        symbols.add(std::string(name), *address);
    });
    return symbols;
}

Symbols Symbols::read(const std::string& map, const std::string& listing) {
    Symbols symbols = map.empty() ? Symbols{} : read(map);
    std::string source = listing;
    if (source.empty() && !map.empty()) {
        std::filesystem::path beside(map);
        beside.replace_extension(".lst");
        // With an error code, a failed check counts as no listing instead of throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error)) source = beside.string();
    }
    if (!source.empty()) symbols.parse_listing(read_text(source), source);
    return symbols;
}

// "0x00C00106  A001                     demo.s:40  ld.w    %sp, %r0": the address, up to eight bytes as
// halfwords or single bytes ("..." past them), then the file, line and text.
void Symbols::parse_listing(std::string_view text, std::string_view origin) {
    // Only upper-case hex in twos or fours counts as bytes, so the scan below stops at the file
    // name: demo.s:40 has characters outside the set.
    const auto is_bytes = [](std::string_view token) {
        return token == "..." || ((token.size() == 2 || token.size() == 4) &&
                                  token.find_first_not_of("0123456789ABCDEF") == std::string_view::npos);
    };
    for_each_line(text, [&](uint32_t number, std::string_view line) {
        const std::optional<uint32_t> address = parse_number(line.substr(0, line.find(' ')));
        uint32_t size = 0;
        bool elided = false;
        std::size_t at = line.find(' ');
        while (at != std::string_view::npos) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos) break;
            const std::string_view token = line.substr(at, line.find(' ', at) - at);
            if (!is_bytes(token)) break;
            elided = elided || token == "...";
            size += token == "..." ? 0 : static_cast<uint32_t>(token.size() / 2);
            at += token.size();
        }
        if (!address || at == std::string_view::npos) {
            throw std::runtime_error(
                format("{}:{}: expected 'ADDRESS BYTES FILE:LINE SOURCE', got '{}'", origin, number, line));
        }
        // A line that puts no byte there (a label alone, .org, .equ) is no address's source.
        if (size == 0) return;
        std::string_view source = line.substr(at);
        source.remove_suffix(source.size() - source.find_last_not_of(" \t") - 1);
        // A later line for the same address replaces the earlier one, unlike in add. Elided bytes
        // leave the true size unknown, so it is stored as 0.
        sources_[*address] = {elided ? 0 : size, std::string(source)};
    });
}

// emplace keeps what is there: with start and then main added at 0x100, address_of finds either,
// but 0x100 is named start.
void Symbols::add(const std::string& name, uint32_t address) {
    by_name_.emplace(name, address);
    by_address_.emplace(address, name);
}

std::optional<uint32_t> Symbols::address_of(std::string_view name) const {
    const auto found = by_name_.find(name);
    if (found == by_name_.end()) return std::nullopt;
    return found->second;
}

// Unlike name_at, this sets no limit on how far below address the label may lie.
std::optional<uint32_t> Symbols::start_at(uint32_t address) const {
    auto above = by_address_.upper_bound(address);
    if (above == by_address_.begin()) return std::nullopt;
    return std::prev(above)->first;
}

std::string Symbols::name_at(uint32_t address) const {
    // Internal RAM, I/O, external RAM, flash, and what lies past them: a label names no address in
    // another, nor one far past the code or data it labels.
    constexpr std::array<uint32_t, 4> k_area_ends{0x040000, 0x100000, 0xC00000, 0x1000000};
    constexpr uint32_t k_reach = 0x10000;
    // An area's end belongs to the next area: 0x03FFFF and 0x040000 differ. Addresses from
    // 0x1000000 up share one last area.
    const auto area = [&](uint32_t a) { return std::upper_bound(k_area_ends.begin(), k_area_ends.end(), a); };
    auto above = by_address_.upper_bound(address);
    if (above == by_address_.begin()) return {};
    const auto& [start, name] = *std::prev(above);
    // With a label at 0x03FFFC, 0x040000 gets no name though it is 4 bytes on. A distance of
    // exactly 0x10000 is still named.
    if (address - start > k_reach || area(address) != area(start)) return {};
    return start == address ? name : format("{}+0x{:X}", name, address - start);
}

std::string Symbols::source_at(uint32_t address) const {
    auto above = sources_.upper_bound(address);
    if (above == sources_.begin()) return {};
    const auto& [start, line] = *std::prev(above);
    // A size of 4 at 0x100 covers 0x100 to 0x103. Size 0 has no end of its own, so it holds up to
    // the next recorded line.
    if (line.size != 0 && address - start >= line.size) return {};
    return line.text;
}

std::optional<uint32_t> parse_number(std::string_view text) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = hex ? text.substr(2) : text;
    uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // from_chars stops at the first character it cannot use, so the end check is what refuses 12x.
    // 0x alone fails for lack of digits, and values past 32 bits set error.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<uint32_t> parse_location(std::string_view text, const Symbols& symbols, std::string& error) {
    if (text.empty()) {
        error = "missing address";
        return std::nullopt;
    }
    // A leading digit settles it as a number alone: a label starting with a digit can't be
    // reached, and 0x10+4 is a bad address.
    if (text[0] >= '0' && text[0] <= '9') {
        const std::optional<uint32_t> value = parse_number(text);
        if (!value) error = format("bad address '{}'", text);
        return value;
    }
    const std::size_t sign = text.find_first_of("+-");
    const std::string_view name = text.substr(0, sign);
    const std::optional<uint32_t> base = symbols.address_of(name);
    if (!base) {
        error = format("unknown symbol '{}'", name);
        return std::nullopt;
    }
    if (sign == std::string_view::npos) return base;
    const std::optional<uint32_t> offset = parse_number(text.substr(sign + 1));
    if (!offset) {
        error = format("bad offset in '{}'", text);
        return std::nullopt;
    }
    // Unsigned arithmetic wraps: a label at 0 minus 4 gives 0xFFFFFFFC.
    return text[sign] == '+' ? *base + *offset : *base - *offset;
}

std::optional<AddressRange> parse_range(std::string_view text, const Symbols& symbols, std::string& error) {
    // A symbol holds no '-' and a number none, so at most one split has a location on either side. Where
    // none has, the reason is the high half's at the last split whose low half is a location.
    std::string high_error;
    // Tries each dash from the second character on, as the low half can't be empty. For
    // main-2-done the first split fails, since 2-done is no number, and the second gives main-2
    // and done.
    for (std::size_t dash = text.find('-', 1); dash != std::string_view::npos;
         dash = text.find('-', dash + 1)) {
        std::string ignored;
        const std::optional<uint32_t> low = parse_location(text.substr(0, dash), symbols, ignored);
        if (!low || dash + 1 == text.size()) continue;
        const std::optional<uint32_t> high = parse_location(text.substr(dash + 1), symbols, high_error);
        if (!high) continue;
        if (*low > *high) {
            error = format("its low end {} is above its high end {}", describe(*low, symbols),
                           describe(*high, symbols));
            return std::nullopt;
        }
        return AddressRange{*low, *high};
    }
    // main-nowhere reports the unknown symbol nowhere; where no low half was a location there is
    // only the general reason.
    error = high_error.empty() ? format("needs LOW-HIGH, two locations (got '{}')", text) : high_error;
    return std::nullopt;
}

std::optional<uint32_t> parse_value(std::string_view text, const Symbols& symbols, std::string& error) {
    if (!text.starts_with('-')) {
        const std::optional<uint32_t> value = parse_location(text, symbols, error);
        if (!value && !text.empty() && text[0] >= '0' && text[0] <= '9')
            error = format("bad value '{}'", text);
        return value;
    }
    // After a minus sign only a number will do, not a label.
    const std::optional<uint32_t> magnitude = parse_number(text.substr(1));
    if (!magnitude || *magnitude > 0x80000000u) {
        error = format("bad value '{}': a negative value goes down to -0x80000000", text);
        return std::nullopt;
    }
    // Negates modulo 2 to the 32: 1 becomes 0xFFFFFFFF, and 0x80000000 stays as it is.
    return 0u - *magnitude;
}

std::string describe(uint32_t address, const Symbols& symbols) {
    const std::string name = symbols.name_at(address);
    return name.empty() ? format("0x{:08X}", address) : format("0x{:08X} <{}>", address, name);
}

// Brings its own separator, so the result can be appended to a line without testing for an empty
// one.
std::string source_note(uint32_t address, const Symbols& symbols) {
    const std::string source = symbols.source_at(address);
    return source.empty() ? std::string{} : "  ; " + source;
}

}  // namespace vantle

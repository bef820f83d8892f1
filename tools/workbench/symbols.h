#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// A program's labels, as `vantle-asm --map` writes them: one "ADDRESS NAME" line each; and, from its
// listing (`vantle-asm --listing`), the source line of each address its code and data cover.
class Symbols {
  public:
    // Throws std::runtime_error naming the file and line that cannot be read.
    static Symbols read(const std::string& path);
    // The same from text; `origin` names the text's source in errors.
    static Symbols parse(std::string_view text, std::string_view origin);
    // The map at `map` (none where empty) and the listing at `listing`, or where that is empty the one
    // vantle-asm writes beside the map (NAME.map, NAME.lst) if there is one.
    static Symbols read(const std::string& map, const std::string& listing);
    // Takes in a listing's lines; throws std::runtime_error naming the line that cannot be read.
    void parse_listing(std::string_view text, std::string_view origin);

    void add(const std::string& name, uint32_t address);
    std::optional<uint32_t> address_of(std::string_view name) const;
    // The start of the labelled stretch holding `address`: the nearest label at or below it.
    std::optional<uint32_t> start_at(uint32_t address) const;
    // "name" or "name+0x1C" for the nearest label at or below `address`, where that lies in the same
    // area of memory and at most 64 KiB below; empty otherwise.
    std::string name_at(uint32_t address) const;
    // "demo.s:40  ld.w %sp, %r0": the file, line and text of the source line that put the byte at
    // `address` there; empty without a listing line for it.
    std::string source_at(uint32_t address) const;

  private:
    struct SourceLine {
        uint32_t size;  // 0 where the listing elides its bytes: it reaches the next line
        std::string text;
    };
    std::map<std::string, uint32_t, std::less<>> by_name_;
    std::map<uint32_t, std::string> by_address_;  // the first name given to each address
    std::map<uint32_t, SourceLine> sources_;
};

// An address as the tools take it: 0x-hex or decimal, NAME, or NAME+OFF / NAME-OFF with OFF a number.
// Null with a one-line reason in `error`.
std::optional<uint32_t> parse_location(std::string_view text, const Symbols& symbols, std::string& error);
// LOW-HIGH, two locations, both inclusive: `main-2-done` splits after `main-2`, the one place where both
// halves are locations. Null with a one-line reason in `error`, also where LOW lies above HIGH.
struct AddressRange {
    uint32_t low;
    uint32_t high;
};
std::optional<AddressRange> parse_range(std::string_view text, const Symbols& symbols, std::string& error);
// A number alone: 0x-hex or decimal, up to 32 bits.
std::optional<uint32_t> parse_number(std::string_view text);
// A value as the tools take it: what parse_location takes, or a negative number down to -0x80000000 as
// its 32 bits in two's complement. Null with a one-line reason in `error`.
std::optional<uint32_t> parse_value(std::string_view text, const Symbols& symbols, std::string& error);

// "0x00C00104 <main+0x4>", or the address alone where Symbols::name_at names none.
std::string describe(uint32_t address, const Symbols& symbols);
// "  ; demo.s:40  ld.w %sp, %r0" for an address the listing covers; empty otherwise.
std::string source_note(uint32_t address, const Symbols& symbols);

}  // namespace vantle

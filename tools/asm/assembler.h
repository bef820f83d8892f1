#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asm/asm_error.h"

namespace vantle {

// Where one source line's instruction or directive landed: `size` bytes from `address`.
struct AsmLine {
    uint32_t line;
    uint32_t address;
    uint32_t size;
};

// An assembled program: `bytes` start at `origin`; `labels` holds every label's address and `lines`
// every instruction and directive in source order.
struct AsmProgram {
    uint32_t origin = 0;
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t, std::less<>> labels;
    std::vector<AsmLine> lines;
};

// Two-pass assembler for S1C33 guest programs in the disassembler's own syntax, so that a disassembled
// instruction text assembles back to its word. Throws AsmError ("line N: ...", with the column where it
// lies) on any error.
//
// A line is `[label:]... [mnemonic operands] [; comment]` (`#` also starts a comment). Operands:
// `%r0`-`%r15`, `%sp`, `%psr`, `%alr`, `%ahr`, `[%rb]`, `[%rb]+`, `[%sp+N]`, and expressions of
// decimal or 0x-hex numbers and labels joined by `+` and `-`.
//
// Every line encodes its own fields exactly as the disassembler shows them; an `ext` line does not
// change how the next line is read. So immediates follow the disassembler's view of the field:
// - class 3 `add`/`sub` take -32..63 (a negative N is the field of N + 64: the disassembler shows the
//   field sign-extended, the CPU adds it unsigned); the other six take -32..31;
// - `[%sp+N]` takes a multiple of the access size from -32 to 63 times that size (negative N is again
//   the sign-extended view of the field); `[%sp]` is `[%sp+0]`;
// - `add`/`sub %sp, N` take a multiple of 4 from 0 to 4092, shifts an imm4 of 0..15, `ext` 0..8191;
// - a branch (`jr*`, `call`, `jp` with a target) takes an even target address whose displacement from
//   the branch word fits the signed 8-bit field; anything else is an error, never truncated.
// Stores may be written `ld.b`/`ld.h`/`ld.w` or `st.b`/`st.h`/`st.w` in both addressing forms.
//
// `li %rd, VALUE` loads any 32-bit constant or label in three words: `ext` of bits 31-19, `ext` of
// bits 18-6, `ld.w %rd, bits 5-0`.
//
// Directives: `.org ADDR` (at or after the current address; the gap is 0xFF, erased flash),
// `.align N` (N a power of two; padding 0xFF), `.fill COUNT[, BYTE]` (BYTE defaults to 0),
// `.word`, `.half`, `.byte` (comma-separated, little-endian), `.equ NAME, VALUE` (a name for a value,
// used as a label is) and `.set NAME, VALUE` (the same, but a later `.set` may change it: each use takes
// the value of the `.set` above it). The operands of `.org`, `.align`, `.equ` and `.set` and the count of
// `.fill` may only use labels defined above them. Instructions must sit at even addresses. `labels`
// holds the constants too, as 32-bit values.
AsmProgram assemble(std::string_view source, uint32_t origin = 0);

}  // namespace vantle

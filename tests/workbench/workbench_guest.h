#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/guest_image.h"
#include "workbench/symbols.h"

namespace vantle::test {

// A guest for the workbench's tests with its labels, as vantle-asm --map hands them over.
struct LabelledGuest {
    std::unique_ptr<Machine> machine;
    Symbols symbols;

    uint32_t at(std::string_view label) const { return *symbols.address_of(label); }
    std::string where(std::string_view label) const { return describe(at(label), symbols); }
};

inline LabelledGuest labelled_guest(std::string_view body) {
    const AsmProgram program = guest_program(body);
    LabelledGuest guest{load_machine(build_pfi(program, {})), {}};
    for (const auto& [name, address] : program.labels)
        guest.symbols.add(name, address);
    return guest;
}

// Calls, returns, a software interrupt and a store to each kind of memory, then an endless loop.
inline constexpr std::string_view k_workbench_guest = R"(
        li      %r0, 0x430              ; vector 12, taken by int 0
        li      %r1, handler
        ld.w    [%r0], %r1
        ld.w    %r1, 3
callsite:
        call    twice
after:  ld.w    %r2, %r1
intsite:
        int     0
back:   li      %r3, 0x100000           ; external RAM
st_ext: ld.w    [%r3], %r1
        li      %r4, 0x1000             ; internal RAM
st_int: ld.w    [%r4], %r2
        li      %r5, 0xC00100           ; flash
ld_fl:  ld.w    %r6, [%r5]
        li      %r7, 0x048180           ; 16-bit timer 0's compare A
st_io:  ld.h    [%r7], %r1
done:   jp      done
twice:  add     %r1, %r1
        ret
handler:
        ld.w    %r9, 9
        reti
)";

}  // namespace vantle::test

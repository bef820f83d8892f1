#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "asm/asm_command.h"
#include "host/host_files.h"
#include "support/guest_image.h"
#include "support/scratch_dir.h"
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

// A guest as an author builds it, `vantle-asm guest.s -o guest.pfi --map guest.map --listing guest.lst` in
// `scratch`, its symbols read as the tools read them: the listing found beside the map.
inline LabelledGuest listed_guest(std::string_view body, const ScratchDir& scratch) {
    write_text(scratch.file("guest.s"), std::string(k_guest_prelude) + std::string(body));
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_asm_command({scratch.file("guest.s"), "-o", scratch.file("guest.pfi"), "--map",
                                        scratch.file("guest.map"), "--listing", scratch.file("guest.lst")},
                                       out, err);
    EXPECT_EQ(status, 0) << err.str();
    return {load_machine(read_file(scratch.file("guest.pfi"))), Symbols::read(scratch.file("guest.map"), "")};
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

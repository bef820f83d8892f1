#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "base/little_endian.h"
#include "diag/text_format.h"
#include "machine/machine.h"
#include "support/host_io.h"

namespace vantle::test {

inline constexpr uint32_t k_pfi_header = 40;
inline constexpr uint32_t k_guest_origin = 0xC00100;

// Every guest starts with a stack at the top of internal RAM; its own code follows, then the SST39VF
// routines of examples/sst39vf.s (program_half, erase_sector), reached with `call`.
inline constexpr std::string_view k_guest_prelude = R"(
start:  li      %r0, 0x2000
        ld.w    %sp, %r0
)";

// Halts for good: nothing enables an interrupt that could wake it.
inline constexpr std::string_view k_idle_loop = R"(
idle:   halt
        jp      idle
)";

// Key input 0 watches for the handheld's A key and key input 1 for its B key, each on keys_b; each
// handler programs the key byte it saw into flash once (at flash offsets 0x10000 and 0x10002) and
// disables its source.
inline constexpr const char* k_key_watcher = R"(
        li      %r0, 0x450              ; vectors 20 and 21: key inputs 0 and 1
        li      %r1, key0
        ld.w    [%r0], %r1
        li      %r0, 0x454
        li      %r1, key1
        ld.w    [%r0], %r1
        li      %r0, 0x0402CA           ; both inputs read keys_b
        ld.w    %r1, 5
        ld.b    [%r0], %r1
        li      %r0, 0x0402CC           ; compare 0 and 1: the watched key pressed
        ld.w    %r1, 0
        ld.h    [%r0], %r1
        li      %r0, 0x0402CE           ; masks: all but A (bit 5), all but B (bit 4)
        li      %r1, 0xEFDF
        ld.h    [%r0], %r1
        li      %r0, 0x040262           ; level 1 for both
        li      %r1, 0x11
        ld.b    [%r0], %r1
        li      %r0, 0x040270
        li      %r1, 0x30
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
wait:   halt
        jp      wait
key0:   li      %r12, 0xC10000
        li      %r2, 0x10
        jp      seen
key1:   li      %r12, 0xC10002
        li      %r2, 0x20
seen:   li      %r0, 0x040270           ; stop watching this key
        ld.ub   %r1, [%r0]
        xor     %r1, %r2
        ld.b    [%r0], %r1
        li      %r0, 0x040280           ; and clear the key flags (direct-write mode)
        ld.w    %r1, 0
        ld.b    [%r0], %r1
        li      %r0, 0x0402C4
        ld.ub   %r13, [%r0]
        call    program_half
        reti
)";

// A file of the source tree, whole; fails the test when it cannot be read or is empty.
inline std::string source_file(std::string_view path) {
    const std::string text = read_text(std::string(VANTLE_SOURCE_DIR) + "/" + std::string(path));
    EXPECT_FALSE(text.empty()) << "cannot read " << path;
    return text;
}

// The prelude, `body` and the flash routines, assembled at 0xC00100.
inline AsmProgram guest_program(std::string_view body) {
    static const std::string flash_routines = source_file("examples/sst39vf.s");
    std::string source(k_guest_prelude);
    source += body;
    source += '\n';
    source += flash_routines;
    return assemble(source, k_guest_origin);
}

inline std::vector<uint8_t> guest_image(std::string_view body, const PfiLayout& layout = {}) {
    return build_pfi(guest_program(body), layout);
}

// The value a CPU fault's register dump shows for "R{n}", "PC", "SP", "PSR", "ALR" or "AHR"; fails the
// test when the dump holds no such field.
inline uint32_t dumped(const std::string& dump, std::string_view name) {
    const std::string field = name[0] == 'R' && name.size() <= 3
                                  ? format("R{:2d}=", std::atoi(std::string(name.substr(1)).c_str()))
                                  : std::string(name) + "=";
    const std::size_t at = dump.find(field);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << field << " in:\n" << dump;
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(dump.substr(at + field.size(), 8), nullptr, 16));
}

// Builds the machine for `image` as the core does; what the loader prints is dropped.
inline std::unique_ptr<Machine> load_machine(const std::vector<uint8_t>& image) {
    ::testing::internal::CaptureStderr();
    std::unique_ptr<Machine> machine = Machine::load(image.data(), image.size());
    ::testing::internal::GetCapturedStderr();
    return machine;
}

}  // namespace vantle::test

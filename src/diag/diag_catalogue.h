#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "diag/diag_report.h"

namespace vantle {

// A report identifier's text as a template argument, which C++ holds as one object for the whole program.
template <std::size_t N>
struct DiagId {
    char text[N];
    constexpr DiagId(const char (&id)[N]) { std::copy_n(id, N, text); }
};
// The identifier's one address: the report log tells sites apart by it, and a string literal named in two
// translation units may be two objects (an AddressSanitizer build never merges them).
template <DiagId id>
inline constexpr const char* k_diag_id = id.text;

// Every report the machine raises: identifier, kind and message template, in one place.
struct DiagEntry {
    const char* id;
    DiagKind kind;
    std::string_view message;
};

inline constexpr DiagEntry k_misalign_read16{k_diag_id<"misalign_read16">, DiagKind::Fault,
                                             "misaligned halfword read at 0x{:06X}"};
inline constexpr DiagEntry k_misalign_read32{k_diag_id<"misalign_read32">, DiagKind::Fault,
                                             "misaligned word read at 0x{:06X}"};
inline constexpr DiagEntry k_misalign_write16{k_diag_id<"misalign_write16">, DiagKind::Fault,
                                              "misaligned halfword write at 0x{:06X}"};
inline constexpr DiagEntry k_misalign_write32{k_diag_id<"misalign_write32">, DiagKind::Fault,
                                              "misaligned word write at 0x{:06X}"};
inline constexpr DiagEntry k_bus_fault{k_diag_id<"bus_fault">, DiagKind::Fault,
                                       "bus fault during instruction at 0x{:06X}"};
inline constexpr DiagEntry k_delay_slot_hard{k_diag_id<"delay_slot_hard">, DiagKind::Fault,
                                             "delay slot at 0x{:06X}: {}"};
inline constexpr DiagEntry k_delay_slot_soft{k_diag_id<"delay_slot_soft">, DiagKind::Warning,
                                             "delay slot at 0x{:06X}: {}"};
inline constexpr DiagEntry k_delay_slot_ext{k_diag_id<"delay_slot_ext">, DiagKind::Fault,
                                            "EXT prefix applied inside delay slot at 0x{:06X}"};
inline constexpr DiagEntry k_delay_slot_sp_clobber{
    k_diag_id<"delay_slot_sp_clobber">, DiagKind::Warning,
    "{} in delay slot of {} at 0x{:06X}: SP already adjusted by branch — stack will be corrupted"};
inline constexpr DiagEntry k_ext_incompat{
    k_diag_id<"ext_incompat">, DiagKind::Warning,
    "EXT prefix before {} at 0x{:06X}: instruction does not support EXT"};
inline constexpr DiagEntry k_ext_triple{
    k_diag_id<"ext_triple">, DiagKind::Warning,
    "excess consecutive ext at 0x{:06X}: hardware uses 1st and latest, discards middle"};
inline constexpr DiagEntry k_jp_d_rb{k_diag_id<"jp_d_rb">, DiagKind::Fault,
                                     "jp.d %r{} at 0x{:06X}: forbidden (hardware DMA bug, use jp %r{})"};
// The undefined-word message is a listing: one prefix line per held EXT, then the word itself.
inline constexpr DiagEntry k_undef{k_diag_id<"undef">, DiagKind::Fault, "  0x{:06X}: {:04X}  <undef>"};
// Ends in a newline because undefined() joins these lines ahead of k_undef's message, which has
// none.
inline constexpr std::string_view k_undef_prefix_line = "  {}\n";

inline constexpr std::string_view k_delay_slot_hard_suffix =
    " (multi-cycle, memory access, or branch — forbidden)";
inline constexpr std::string_view k_delay_slot_soft_suffix = " (not listed as delay-slot-safe in the manual)";

// The register dump a CPU fault carries as its detail.
inline constexpr std::string_view k_dump_head = "Registers:\n";
// Needs eight arguments, register number then value, four times over; number 5 is padded with a
// space so that the columns stay aligned.
inline constexpr std::string_view k_dump_row =
    "  R{:2d}={:08X}  R{:2d}={:08X}  R{:2d}={:08X}  R{:2d}={:08X}\n";
inline constexpr std::string_view k_dump_tail =
    "   PC={:08X}   SP={:08X}  PSR={:08X}\n  ALR={:08X}  AHR={:08X}\n";

}  // namespace vantle

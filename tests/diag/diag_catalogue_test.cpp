/*
 * Pins the wording of the diagnostics: catalogue entries are checked for their id, their kind and
 * the text that format makes of their message with sample values. Some texts come in parts that
 * have to be joined, such as a message and its suffix, or a prefix line and the undef line, so the
 * rows join them here. The register dump is built in the same way from a head, rows of four
 * registers and a tail. The order of the arguments matters as much as the text.
 */
#include "diag/diag_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "diag/text_format.h"

namespace vantle {
namespace {

TEST(DiagCatalogue, EveryEntryHasItsIdKindAndText) {
    struct Row {
        // A reference, so the check reads the catalogue's own constant and no copy. message is the
        // formatted text and want the literal it must equal.
        const DiagEntry& entry;
        const char* id;
        DiagKind kind;
        std::string message;
        std::string want;
    };
    // Addresses are padded to six hex digits but not cut: 0x123 gives 0x000123, while 0x1000003
    // keeps its seven. jp_d_rb takes the register number twice, with the address between. The
    // undef prefix line brings its own newline, so the parts join without a separator. The dash is
    // written as its UTF-8 bytes, E2 80 94, which keeps the expected text independent of the
    // source file's encoding.
    const Row rows[] = {
        {k_misalign_read16, "misalign_read16", DiagKind::Fault, format(k_misalign_read16.message, 0x123u),
         "misaligned halfword read at 0x000123"},
        {k_misalign_read32, "misalign_read32", DiagKind::Fault, format(k_misalign_read32.message, 0x100002u),
         "misaligned word read at 0x100002"},
        {k_misalign_write16, "misalign_write16", DiagKind::Fault,
         format(k_misalign_write16.message, 0xC00001u), "misaligned halfword write at 0xC00001"},
        {k_misalign_write32, "misalign_write32", DiagKind::Fault,
         format(k_misalign_write32.message, 0x1000003u), "misaligned word write at 0x1000003"},
        {k_bus_fault, "bus_fault", DiagKind::Fault, format(k_bus_fault.message, 0xC01234u),
         "bus fault during instruction at 0xC01234"},
        {k_delay_slot_hard, "delay_slot_hard", DiagKind::Fault,
         format(k_delay_slot_hard.message, 0xC00010u, "ld.w\t%r1, [%r2]") +
             std::string(k_delay_slot_hard_suffix),
         "delay slot at 0xC00010: ld.w\t%r1, [%r2] (multi-cycle, memory access, or branch \xE2\x80\x94 "
         "forbidden)"},
        {k_delay_slot_soft, "delay_slot_soft", DiagKind::Warning,
         format(k_delay_slot_soft.message, 0xC00020u, "scan0\t%r1, %r2") +
             std::string(k_delay_slot_soft_suffix),
         "delay slot at 0xC00020: scan0\t%r1, %r2 (not listed as delay-slot-safe in the manual)"},
        {k_delay_slot_ext, "delay_slot_ext", DiagKind::Fault, format(k_delay_slot_ext.message, 0xC00030u),
         "EXT prefix applied inside delay slot at 0xC00030"},
        {k_delay_slot_sp_clobber, "delay_slot_sp_clobber", DiagKind::Warning,
         format(k_delay_slot_sp_clobber.message, "pushn\t%r3", "call.d", 0xC00040u),
         "pushn\t%r3 in delay slot of call.d at 0xC00040: SP already adjusted by branch \xE2\x80\x94 stack "
         "will be "
         "corrupted"},
        {k_ext_incompat, "ext_incompat", DiagKind::Warning, format(k_ext_incompat.message, "nop", 0xC00050u),
         "EXT prefix before nop at 0xC00050: instruction does not support EXT"},
        {k_ext_triple, "ext_triple", DiagKind::Warning, format(k_ext_triple.message, 0xC00060u),
         "excess consecutive ext at 0xC00060: hardware uses 1st and latest, discards middle"},
        {k_jp_d_rb, "jp_d_rb", DiagKind::Fault, format(k_jp_d_rb.message, 7, 0xC00070u, 7),
         "jp.d %r7 at 0xC00070: forbidden (hardware DMA bug, use jp %r7)"},
        {k_undef, "undef", DiagKind::Fault,
         format(k_undef_prefix_line, "0xC0007C: C001  ext\t0x1") +
             format(k_undef.message, 0xC0007Eu, 0xFFFFu),
         "  0xC0007C: C001  ext\t0x1\n  0xC0007E: FFFF  <undef>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Compares characters, since equal C strings may sit at different addresses.
        EXPECT_STREQ(row.entry.id, row.id);
        EXPECT_EQ(row.entry.kind, row.kind);
        EXPECT_EQ(row.message, row.want);
    }
}

TEST(DiagCatalogue, RegisterDumpLinesLineUp) {
    // A row takes four pairs of register number and value. Numbers are padded to two places, so R
    // 0 and R12 have the same width, and one row of each kind is enough to show it. The tail takes
    // PC, SP, PSR, ALR and AHR, in that order.
    const std::string dump = std::string(k_dump_head) + format(k_dump_row, 0, 0u, 1, 1u, 2, 2u, 3, 3u) +
                             format(k_dump_row, 12, 0xCu, 13, 0xDu, 14, 0xEu, 15, 0xFFFFFFFFu) +
                             format(k_dump_tail, 0xC01234u, 0xFF00u, 0x10u, 0u, 0x80000000u);
    EXPECT_EQ(dump,
              "Registers:\n"
              "  R 0=00000000  R 1=00000001  R 2=00000002  R 3=00000003\n"
              "  R12=0000000C  R13=0000000D  R14=0000000E  R15=FFFFFFFF\n"
              "   PC=00C01234   SP=0000FF00  PSR=00000010\n"
              "  ALR=00000000  AHR=80000000\n");
}

}  // namespace
}  // namespace vantle

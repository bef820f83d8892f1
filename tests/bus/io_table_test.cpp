/*
 * Checks how the bus maps addresses to registered IO handlers and how it turns accesses of
 * different widths into handler calls. The handlers append a line to a string log, so a test can
 * compare both the value the bus returns and the exact calls that produced it. Table-driven tests
 * build a new bus and log for each row, which keeps one row's registrations from affecting the
 * next. The last test also covers the paths that hand out a register's bytes directly or write
 * without timing.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus.h"
#include "bus_access.h"
#include "diag/text_format.h"
#include "support/recording_sink.h"

namespace vantle {
namespace {

using test::Access;
using test::perform;

// Bit flags: k_all is k_read | k_write, and 0 asks for a handler with neither member.
enum Members : unsigned { k_read = 1, k_write = 2, k_all = 3 };

// A register at `address` whose members log each call; reads give 0xBE00 plus the address's low byte.
IoHandler logging_handler(std::vector<std::string>& log, uint32_t address, unsigned members) {
    // Members that are not asked for stay empty; the tests rely on this to see what the bus does
    // when a register lacks a read or a write.
    IoHandler handler;
    if ((members & k_read) != 0) {
        // The address is copied because the handler outlives this call, but the log is held by
        // reference, so the caller's vector must exist whenever the handler runs. The logged
        // address is the one given here, not the one accessed, which shows whose record was
        // chosen.
        handler.read = [&log, address] {
            log.push_back(format("read({:06X})", address));
            return static_cast<uint16_t>(0xBE00 | (address & 0xFF));
        };
    }
    if ((members & k_write) != 0) {
        // The mask is logged beside the value so that a byte write shows which half of the
        // register it addresses.
        handler.write = [&log, address](uint16_t value, uint16_t mask) {
            log.push_back(format("write({:06X},{:04X}/{:04X})", address, value, mask));
        };
    }
    return handler;
}

TEST(IoTableTest, RegistrationFoldsTheMirrorsOntoTheirEntry) {
    // Addresses below 0x060000 in these rows meet when their low 16 bits agree: 0x030140 and
    // 0x050140 share the entry of 0x040140. The rows from 0x060000 up are reached at their own
    // address.
    const std::pair<uint32_t, uint32_t> cases[] = {
        // registered at, then reached by a halfword read at
        {0x040140, 0x040140}, {0x050140, 0x040140}, {0x000140, 0x040140}, {0x030140, 0x050140},
        {0x05FFFE, 0x03FFFE}, {0x060000, 0x060000}, {0x07FFFE, 0x07FFFE},
    };
    for (const auto& [registered, accessed] : cases) {
        Bus bus(0x40000, 0x80000);
        std::vector<std::string> log;
        bus.register_io(registered, logging_handler(log, registered, k_read));
        // Both addresses of a pair have the same low byte, so the expected value can be computed
        // from the accessed one: 0x040140 gives 0xBE40.
        EXPECT_EQ(bus.read16(accessed), 0xBE00 | (accessed & 0xFF)) << format("0x{:06X}", registered);
        EXPECT_EQ(log, std::vector<std::string>{format("read({:06X})", registered)});
    }
}

TEST(IoTableTest, AddressesAboveTheWindowAndOddAddressesAreRefused) {
    // 0x000141 is refused for being odd, since the even 0x000140 is accepted below the window.
    // 0xC0000000 shows that registration does not drop the top address bits.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x080000, "invalid IO register address 0x080000 (must be even, in 0x040000–0x07FFFE)"},
        {0x040141, "invalid IO register address 0x040141 (must be even, in 0x040000–0x07FFFE)"},
        {0x000141, "invalid IO register address 0x000141 (must be even, in 0x040000–0x07FFFE)"},
        {0x07FFFF, "invalid IO register address 0x07FFFF (must be even, in 0x040000–0x07FFFE)"},
        {0xC0000000, "invalid IO register address 0xC0000000 (must be even, in 0x040000–0x07FFFE)"},
    };
    for (const auto& [address, message] : cases) {
        Bus bus(0x40000, 0x80000);
        std::vector<std::string> log;
        // This entry is the one 0x040141 and 0x000141 would land on if their low bit were dropped.
        // The refused handler has no read, so overwriting the entry would turn the final 0xBE40
        // into 0xFFFF.
        bus.register_io(0x040140, logging_handler(log, 0x040140, k_read));
        try {
            bus.register_io(address, logging_handler(log, address, 0));
            ADD_FAILURE() << "no exception for " << message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(bus.read16(0x040140), 0xBE40) << message;  // the table is unchanged
    }
}

TEST(IoTableTest, RegisteringTwiceKeepsOnlyTheSecondRecord) {
    Bus bus(0x40000, 0x80000);
    std::vector<std::string> log;
    bus.register_io(0x048000, logging_handler(log, 0x048000, k_all));
    // 0x058000 is a mirror of 0x048000, so this replaces the first record whole. The old read is
    // not merged in, and the read below gives 0xFFFF without a log line.
    bus.register_io(0x058000, logging_handler(log, 0x058000, k_write));
    EXPECT_EQ(bus.read16(0x048000), 0xFFFF);
    bus.write16(0x048000, 0x1234);
    // An odd address selects the high lane, so 0x56 arrives as value 0x5600 with mask 0xFF00.
    bus.write8(0x048001, 0x56);
    EXPECT_EQ(log, (std::vector<std::string>{"write(058000,1234/FFFF)", "write(058000,5600/FF00)"}));
}

struct DispatchCase {
    unsigned members;
    Access access;
    uint32_t address;
    uint32_t value;
    // Compared in order and in full; an empty list means no handler may run.
    std::vector<std::string> calls;
    // Writes expect 0 here.
    uint32_t result;
};

// The bus decides the width once: every handler sees its own register, a byte write its lane.
TEST(IoTableTest, DispatchFollowsTheAccessWidthAndTheMembersPresent) {
    // A 32-bit access becomes two halfword calls, lower address first and holding the low half:
    // 0xBE40 and 0xBE42 combine to 0xBE42BE40. A read that finds no read member gives all ones in
    // its own width, and such a write is dropped.
    const DispatchCase cases[] = {
        {k_all, Access::Read8, 0x040141, 0, {"read(040140)"}, 0xBE},
        {k_all, Access::Read8, 0x040140, 0, {"read(040140)"}, 0x40},
        {k_all, Access::Read8, 0x030141, 0, {"read(040140)"}, 0xBE},  // through a mirror
        {k_all, Access::Read16, 0x030140, 0, {"read(040140)"}, 0xBE40},
        {k_all, Access::Read32, 0x040140, 0, {"read(040140)", "read(040142)"}, 0xBE42BE40},
        {k_all, Access::Write8, 0x040141, 0x5A, {"write(040140,5A00/FF00)"}, 0},
        {k_all, Access::Write8, 0x040140, 0x5A, {"write(040140,005A/00FF)"}, 0},
        {k_all, Access::Write8, 0x050141, 0x5A, {"write(040140,5A00/FF00)"}, 0},
        {k_all, Access::Write16, 0x050140, 0x1234, {"write(040140,1234/FFFF)"}, 0},
        {k_all,
         Access::Write32,
         0x040140,
         0x89ABCDEF,
         {"write(040140,CDEF/FFFF)", "write(040142,89AB/FFFF)"},
         0},
        {k_write, Access::Read8, 0x040140, 0, {}, 0xFF},
        {k_write, Access::Read16, 0x040140, 0, {}, 0xFFFF},
        {k_write, Access::Read32, 0x040140, 0, {}, 0xFFFFFFFF},
        {k_read, Access::Write8, 0x040140, 0x5A, {}, 0},
        {k_read, Access::Write16, 0x040140, 0x5A, {}, 0},
        {k_all, Access::Read8, 0x044441, 0, {}, 0xFF},  // nobody registered there
        {k_all, Access::Read16, 0x044440, 0, {}, 0xFFFF},
        {k_all, Access::Read32, 0x044440, 0, {}, 0xFFFFFFFF},
        {k_all, Access::Write32, 0x044440, 0x12345678, {}, 0},
        {k_all, Access::Fetch16, 0x040140, 0, {}, 0xFFFF},  // fetches never reach a register
    };
    for (const DispatchCase& c : cases) {
        Bus bus(0x40000, 0x80000);
        std::vector<std::string> log;
        bus.register_io(0x040140, logging_handler(log, 0x040140, c.members));
        // The neighbouring register is needed for the 32-bit rows, which span both.
        bus.register_io(0x040142, logging_handler(log, 0x040142, c.members));
        const std::string where = format("access {} at 0x{:06X}", static_cast<int>(c.access), c.address);
        EXPECT_EQ(perform(bus, c.access, c.address, c.value), c.result) << where;
        EXPECT_EQ(log, c.calls) << where;
    }
}

TEST(IoTableTest, MisalignedRegisterWriteIsReportedBeforeTheHandlerRuns) {
    Bus bus(0x40000, 0x80000);
    test::RecordingSink sink;
    bus.sink = &sink;
    std::vector<std::string> log;
    IoHandler handler;
    // The report count is taken while the handler runs, so the log proves the order: a report made
    // afterwards would read "after 0 report(s)".
    handler.write = [&](uint16_t value, uint16_t mask) {
        log.push_back(format("write({:04X}/{:04X}) after {} report(s)", value, mask, sink.reports.size()));
    };
    bus.register_io(0x048120, std::move(handler));
    // The write still reaches the register at 0x048120, with its value unshifted and both lanes
    // set, while the report keeps the odd address.
    bus.write16(0x048121, 0x0007);
    EXPECT_EQ(log, std::vector<std::string>{"write(0007/FFFF) after 1 report(s)"});
    // Stops the test here on a wrong count, because the next lines index the first report.
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_STREQ(sink.reports[0].id, "misalign_write16");
    EXPECT_EQ(sink.reports[0].address, 0x048121u);
}

// Plain reads and untimed writes are taken only for an aligned byte or halfword in 0x040000-0x04FFFF, and
// a write goes to the register's handler with the lanes of an ordinary write, if it has one.
TEST(IoTableTest, PlainReadsAndUntimedWritesStayInsideTheirBounds) {
    struct Row {
        uint32_t address;
        int width;
        bool plain_read;  // Bus::direct serves the read from the register's bytes
        bool untimed;     // Bus::write_untimed makes the write
        const char* log;  // what that write reached
    };
    const Row rows[] = {
        {0x048004, 1, true, true, "write(048004,00A5/00FF)"},
        {0x048005, 1, true, true, "write(048004,A500/FF00)"},
        {0x048004, 2, true, true, "write(048004,12A5/FFFF)"},
        {0xF0048004, 2, true, true, "write(048004,12A5/FFFF)"},  // the top bits are ignored, as ever
        {0x048005, 2, false, false, ""},                         // misaligned
        {0x048004, 4, false, false, ""},                         // a word spans two registers
        {0x058004, 1, false, false, ""},                         // a mirror
        {0x048008, 1, false, false, ""},                         // a register without either
        {0x04800C, 2, true, true, ""},                           // untimed, without a write
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(format("0x{:08X} width {}", row.address, row.width));
        Bus bus(0x40000, 0x80000);
        std::vector<std::string> log;
        std::array<uint8_t, 2> bytes{0x34, 0x12};
        // Only the write member of the logging handler is used; reads come from the two bytes, so
        // they leave no log line.
        IoHandler plain =
            untimed(plain_register(bytes.data(), logging_handler(log, 0x048004, k_write).write));
        bus.register_io(0x048004, plain);
        bus.register_io(0x048008, logging_handler(log, 0x048008, k_all));
        bus.register_io(0x04800C, untimed(plain_register(bytes.data(), nullptr)));
        // Wider than a halfword so that truncation shows: width 1 passes on 0xA5 and width 2
        // passes on 0x12A5.
        const uint32_t value = 0x7812A5;
        // The width is a template argument of both paths.
        const auto both = [&]<uint32_t W>() {
            // Braces evaluate left to right, so the direct lookup comes before the write.
            return std::pair{bus.direct<W, false>(row.address), bus.write_untimed<W>(row.address, value)};
        };
        // The row's width is a run-time value, so each branch names its instantiation; only the
        // chosen one runs, and the write is tried once.
        const auto [read, made] = row.width == 1   ? both.operator()<1>()
                                  : row.width == 2 ? both.operator()<2>()
                                                   : both.operator()<4>();
        EXPECT_EQ(read.host != nullptr, row.plain_read);
        if (read.host != nullptr) {
            // The odd address 0x048005 must point at the second byte, 0x12.
            EXPECT_EQ(read.host, bytes.data() + (row.address & 1));
            EXPECT_EQ(read.cost, 0u);
        }
        EXPECT_EQ(made, row.untimed);
        // An empty string in the row stands for an empty log, not for a log with one empty line.
        // The row at 0x04800C needs this: its write counts as made although no handler is called.
        EXPECT_EQ(log, row.log[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{row.log});
        // Writes always take a path of their own.
        EXPECT_TRUE((bus.direct<1, true>(row.address).host == nullptr));
    }
}

}  // namespace
}  // namespace vantle

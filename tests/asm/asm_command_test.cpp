/*
 * Runs the assembler's command line over small source files and checks exit status, messages and
 * written files. The fixture writes its sources afresh before each test, and run passes arguments
 * to run_asm_command in process while capturing both output streams. Expected code bytes mostly
 * come from calling assemble on the same text, so these tests cover how files, options and the
 * image fit together rather than the encodings. One test starts the built executable instead, to
 * cover the path through a real process.
 */
#include "asm/asm_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm_error.h"
#include "asm/assembler.h"
#include "base/little_endian.h"
#include "flash/pfi.h"
#include "support/host_io.h"

namespace vantle {
namespace {

// Three instructions of two bytes each: loop lies 2 bytes after the start and the program is 6
// bytes long, which the expected addresses below rely on.
constexpr const char* k_source = "start: ld.w %r1, 1\nloop:  add %r1, 1\n       jp loop\n";
// Calls into the next source, and has no newline at its end.
constexpr const char* k_caller = "start: call helper\n       jp start";
// Written with CRLF line ends, as a Windows editor saves it.
constexpr const char* k_helper = "helper: ld.w %r2, 2\r\n        ret\r\n";
// The same as k_source, with the carriage returns alone of old Mac OS line ends.
constexpr const char* k_mac_source = "start: ld.w %r1, 1\rloop:  add %r1, 1\r       jp loop\r";

// Holds the paths of the sources and the output, plus the streams that stand in for the command's
// standard output and error.
class AsmCommand : public ::testing::Test {
  protected:
    // The output is removed last, so a file left by an earlier test cannot pass for one written by
    // the current test or upset the checks that none was written.
    void SetUp() override {
        std::filesystem::create_directories(dir_);
        std::ofstream(source_) << k_source;
        std::ofstream(bad_source_) << "nop\n  foo %r1\n";
        std::ofstream(caller_) << k_caller;
        // Binary mode keeps the carriage returns as given; text mode on Windows would turn the
        // final \n of each CRLF into another CRLF.
        std::ofstream(helper_, std::ios::binary) << k_helper;
        // The braces matter: with parentheses this would declare a local variable named empty_
        // instead of opening the file.
        std::ofstream{empty_};
        std::ofstream(mac_source_, std::ios::binary) << k_mac_source;
        // The second line is a single token of 100000 characters, used to check that an error
        // message does not quote it whole.
        std::ofstream(long_token_) << "nop\n" << std::string(100000, 'x') << "\n";
        std::filesystem::remove(output_);
    }

    // Empties both streams first, so a test that runs the command several times sees the text of
    // the latest run alone. The views point into args, which is taken by value and therefore lives
    // until the command returns.
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        const std::vector<std::string_view> views(args.begin(), args.end());
        return run_asm_command(views, out_, err_);
    }

    std::vector<uint8_t> output_bytes() const { return test::read_file(output_); }

    // Has to be declared before the other paths: members are initialised in declaration order, and
    // each path below is built from this one.
    const std::string dir_ = std::string(VANTLE_BINARY_DIR) + "/test_asm_files";
    const std::string source_ = dir_ + "/program.s";
    const std::string bad_source_ = dir_ + "/bad.s";
    const std::string caller_ = dir_ + "/caller.s";
    const std::string helper_ = dir_ + "/helper.s";
    const std::string empty_ = dir_ + "/empty.s";
    const std::string mac_source_ = dir_ + "/mac.s";
    const std::string long_token_ = dir_ + "/long.s";
    const std::string output_ = dir_ + "/out.bin";
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(AsmCommand, DefaultWritesAPfiImageWithTheVectorAtFlashOffsetZero) {
    ASSERT_EQ(run({source_, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    const std::vector<uint8_t> image = output_bytes();
    // A 40-byte header followed by the whole default flash of 0x80000 bytes. The check is an
    // ASSERT because the reads below index into the image.
    ASSERT_EQ(image.size(), 40u + 0x80000u);
    const PFIHEADER header = pfi_blob(image.data(), static_cast<uint32_t>(image.size()));
    // The flash starts at 0xC00000, so its end is 0xC00000 + 0x80000.
    EXPECT_EQ(header.sysinfo.pffs_end, 0xC80000u);
    // The first flash word holds the entry address, here the default origin.
    EXPECT_EQ(load32(image.data() + header.offset_to_flash), 0xC00100u);
    const std::vector<uint8_t> code = assemble(k_source, 0xC00100).bytes;
    // Address 0xC00100 is flash offset 0x100, which comes after the 40 header bytes in the file.
    EXPECT_TRUE(std::equal(code.begin(), code.end(), image.begin() + 40 + 0x100));
}

// Gives values that differ from the defaults, so that an option parsed but not passed on would
// show up in the header, the vector or the code.
TEST_F(AsmCommand, OptionsReachTheHeaderTheVectorAndTheOrigin) {
    ASSERT_EQ(run({"--origin", "0xC00200", "--entry", "loop", "--flash-size", "0x200000", "--hard-ver", "2",
                   "--bios-ver", "0x0310", "--sys-clock", "1000", "--sram-start", "0x100000", "--sram-end",
                   "0x110000", source_, "-o", output_}),
              0)
        << err_.str();
    const std::vector<uint8_t> image = output_bytes();
    ASSERT_EQ(image.size(), 40u + 0x200000u);
    const PFIHEADER header = pfi_blob(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(header.sysinfo.hard_ver, 2u);
    EXPECT_EQ(header.sysinfo.bios_ver, 0x0310u);
    EXPECT_EQ(header.sysinfo.sys_clock, 1000u);
    EXPECT_EQ(header.sysinfo.sram_end, 0x110000u);
    // 0xC00000 plus the flash size of 0x200000.
    EXPECT_EQ(header.sysinfo.pffs_end, 0xE00000u);
    // The label loop resolves to the origin 0xC00200 plus the 2 bytes of the first instruction.
    EXPECT_EQ(load32(image.data() + 40), 0xC00202u);

    // The entry may also be a number, and it need not be the address of a label.
    ASSERT_EQ(run({"--entry", "0xC00300", source_, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(load32(output_bytes().data() + 40), 0xC00300u);

    // Raw output is the code bytes alone, with no header or vector, so an origin outside the flash
    // is accepted. The decimal 256 also shows that numbers need no 0x prefix.
    ASSERT_EQ(run({"--raw", "--origin", "256", source_, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(output_bytes(), assemble(k_source, 0x100).bytes);
}

TEST_F(AsmCommand, SourcesAreAssembledAsOneProgramInTheOrderGiven) {
    // The first source lacks a final newline, so the expected text needs one here to keep its last
    // statement apart from the next file's first. The empty source between them must add nothing.
    const std::string joined = std::string(k_caller) + "\n" + k_helper;
    ASSERT_EQ(run({"--raw", caller_, empty_, helper_, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(output_bytes(), assemble(joined, 0xC00100).bytes);

    // In the other order the first file already ends its last line, so plain joining gives the
    // same program, and the call now refers to a label above it.
    ASSERT_EQ(run({"--raw", helper_, caller_, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(output_bytes(), assemble(std::string(k_helper) + k_caller, 0xC00100).bytes);
}

TEST_F(AsmCommand, FailuresReportAndExitNonZero) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    // SetUp never creates this file.
    const std::string missing = dir_ + "/missing.s";
    const Row rows[] = {
        {{bad_source_, "-o", output_}, 1, bad_source_ + ":2:3: unknown mnemonic 'foo'"},
        {{source_, bad_source_, "-o", output_}, 1, bad_source_ + ":2:3: unknown mnemonic 'foo'"},
        {{caller_, empty_, source_, "-o", output_}, 1, source_ + ":1:1: duplicate label 'start'"},
        {{caller_, "-o", output_}, 1, caller_ + ":1:13: undefined label 'helper'"},
        {{missing, "-o", output_}, 1, "vantle-asm: cannot read '" + missing + "'"},
        {{source_, missing, "-o", output_}, 1, "vantle-asm: cannot read '" + missing + "'"},
        {{"--entry", "nowhere", source_, "-o", output_}, 1, "vantle-asm: no label 'nowhere' for --entry"},
        {{"--origin", "0x100", source_, "-o", output_},
         1,
         "vantle-asm: build_pfi: program 0x000100..0x000106 lies outside the flash 0xC00000..0xC80000"},
        {{source_, "-o", dir_ + "/no/such/dir/out.bin"},
         1,
         "vantle-asm: cannot write '" + dir_ + "/no/such/dir/out.bin'"},
        {{source_}, 2, "vantle-asm: no output file (-o OUT)"},
        {{"-o", output_}, 2, "vantle-asm: no source file"},
        {{"--bogus", "1", source_, "-o", output_}, 2, "vantle-asm: unknown option '--bogus'"},
        {{"--origin", "0xZZ", source_, "-o", output_}, 2, "vantle-asm: bad value '0xZZ' for --origin"},
        {{"--hard-ver", "0x10000", source_, "-o", output_},
         2,
         "vantle-asm: bad value '0x10000' for --hard-ver"},
        {{source_, "-o"}, 2, "vantle-asm: -o needs a value"},
        // A bad token is quoted up to a short length.
        {{long_token_, "-o", output_},
         1,
         long_token_ + ":2:1: unknown mnemonic '" + std::string(k_quoted_max, 'x') + "...' (100000 bytes)"},
        // A directory is named as such, in place of a source and of an output.
        {{dir_, "-o", output_}, 1, "vantle-asm: cannot read '" + dir_ + "': it is a directory"},
        {{source_, "-o", dir_}, 1, "vantle-asm: cannot write '" + dir_ + "': it is a directory"},
        {{source_, "--map", dir_, "-o", output_},
         1,
         "vantle-asm: cannot write '" + dir_ + "': it is a directory"},
        // An empty value is no value.
        {{source_, "-o", ""}, 2, "vantle-asm: -o needs a value, not an empty one"},
        {{"--map", "", source_, "-o", output_}, 2, "vantle-asm: --map needs a value, not an empty one"},
        {{"--entry", "", source_, "-o", output_}, 2, "vantle-asm: --entry needs a value, not an empty one"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.args), row.status) << row.first_line;
        const std::string err = err_.str();
        // Compares just the first line, because the usage text follows it when the command line
        // was wrong.
        EXPECT_EQ(err.substr(0, err.find('\n')), row.first_line);
        // The usage text appears exactly when the status is 2; a source error would only be buried
        // under it.
        EXPECT_EQ(err.find("usage:") != std::string::npos, row.status == 2) << row.first_line;
        // A failed run must leave no output behind. The file is not removed between rows, so one
        // written by mistake would also fail the rows after it.
        EXPECT_FALSE(std::filesystem::exists(output_)) << row.first_line;
    }
    // Asking for help is a success, and its text goes to the output stream instead of the error
    // stream.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_TRUE(out_.str().starts_with("usage: vantle-asm [options] SOURCE... -o OUT\n"));
}

// An error's token is cut at a character's boundary, and a text with one quote or none stays whole.
TEST(AsmErrorText, ALongTokenIsCutAndALoneQuoteIsLeft) {
    // The two-byte character starts at the last byte that would fit, so the cut falls before it
    // and k_quoted_max - 1 letters remain. The reported size is that of the whole token:
    // k_quoted_max - 1 + 2 + 2 bytes.
    const std::string long_token = "bad expression '" + std::string(k_quoted_max - 1, 'a') + "\xC3\xA9zz'";
    EXPECT_EQ(with_short_quote(long_token), "bad expression '" + std::string(k_quoted_max - 1, 'a') +
                                                "...' (" + std::to_string(k_quoted_max + 3) + " bytes)");
    // A token of exactly the maximum length is kept; shortening starts one byte later.
    EXPECT_EQ(with_short_quote("unexpected '" + std::string(k_quoted_max, 'b') + "'"),
              "unexpected '" + std::string(k_quoted_max, 'b') + "'");
    EXPECT_EQ(with_short_quote("it's " + std::string(100, 'c')), "it's " + std::string(100, 'c'));
    EXPECT_EQ(with_short_quote(std::string(100, 'd')), std::string(100, 'd'));
    // The shortening also applies to a constructed error, and problem() gives the text without the
    // line number.
    EXPECT_EQ(AsmError(3, "unknown mnemonic '" + std::string(1000, 'e') + "'").problem(),
              "unknown mnemonic '" + std::string(k_quoted_max, 'e') + "...' (1000 bytes)");
}

// Carriage returns alone end lines: the program is the one written with newlines, and its listing names
// each line, also when another source follows it.
TEST_F(AsmCommand, OldMacLineEndsEndLines) {
    const std::string listing = dir_ + "/mac.lst";
    ASSERT_EQ(run({"--raw", mac_source_, "--listing", listing, "-o", output_}), 0) << err_.str();
    EXPECT_EQ(output_bytes(), assemble(k_source, 0xC00100).bytes);
    // Leading blanks are dropped from the listed text, so the third line shows jp loop without its
    // indent.
    EXPECT_EQ(test::read_text(listing), "0x00C00100  6C11                     " + mac_source_ +
                                            ":1  start: ld.w %r1, 1\n"
                                            "0x00C00102  6011                     " +
                                            mac_source_ +
                                            ":2  loop:  add %r1, 1\n"
                                            "0x00C00104  1EFF                     " +
                                            mac_source_ + ":3  jp loop\n");
    EXPECT_EQ(run({"--raw", mac_source_, bad_source_, "-o", output_}), 1);
    EXPECT_EQ(err_.str(), bad_source_ + ":2:3: unknown mnemonic 'foo'\n");
}

// Needs the vantle-asm program to be built in the binary directory already.
TEST_F(AsmCommand, ExecutableWritesTheImage) {
    const std::string program = VANTLE_BINARY_DIR "/vantle-asm";
    ASSERT_EQ(test::run_program(program, {source_, "-o", output_}).status, 0);
    const std::vector<uint8_t> image = output_bytes();
    ASSERT_EQ(image.size(), 40u + 0x80000u);
    EXPECT_EQ(pfi_blob(image.data(), static_cast<uint32_t>(image.size())).offset_to_flash, 40u);
    EXPECT_EQ(load32(image.data() + 40), 0xC00100u);

    // Checks that the failure reaches the process's exit status; its exact value is covered by the
    // in-process table.
    EXPECT_NE(test::run_program(program, {bad_source_, "-o", output_}).status, 0);
}

// Also shows that options may follow the sources. The caller's two instructions take 4 bytes,
// which puts helper at 0x00C00104, and the call's low byte of 2 is that distance in halfwords.
TEST_F(AsmCommand, MapAndListingNameEveryLabelAndLine) {
    const std::string map = dir_ + "/out.map";
    const std::string listing = dir_ + "/out.lst";
    ASSERT_EQ(run({caller_, helper_, "--raw", "--map", map, "--listing", listing, "-o", output_}), 0)
        << err_.str();
    EXPECT_EQ(test::read_text(map), "0x00C00100 start\n0x00C00104 helper\n");
    // Each line as written, labels and all.
    EXPECT_EQ(test::read_text(listing), "0x00C00100  1C02                     " + caller_ +
                                            ":1  start: call helper\n"
                                            "0x00C00102  1EFF                     " +
                                            caller_ +
                                            ":2  jp start\n"
                                            "0x00C00104  6C22                     " +
                                            helper_ +
                                            ":1  helper: ld.w %r2, 2\n"
                                            "0x00C00106  0640                     " +
                                            helper_ + ":2  ret\n");
}

}  // namespace
}  // namespace vantle

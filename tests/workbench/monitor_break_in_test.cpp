// Ctrl-C at the monitor stops a running guest and returns to the prompt, as often as it is pressed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_io.h"
#include "support/scratch_dir.h"
#include "workbench_guest.h"

namespace vantle::test {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;

// Prints a dot now and then, for ever.
constexpr std::string_view k_busy_guest = R"(
        li      %r1, 0x1F00
outer:  li      %r3, 20000
inner:  sub     %r3, 1
        jrne    inner
        li      %r2, 0x2E
        ld.b    [%r1], %r2
        jp      outer
)";

// Starts vantle-debug on `pfi` with `args`, its standard input from a pipe and --print-at on the guest's
// dots. Each round writes its line to the pipe, waits for a dot more than before, sends Ctrl-C and waits
// for the stop; then `last` goes to the pipe. The exit status line, then all the monitor wrote.
std::string interrupted_session(const fs::path& dir, const std::string& pfi, const std::string& args,
                                const std::vector<std::string>& rounds, const std::string& last) {
    const std::string fifo = shell_quoted((dir / "input").string());
    const std::string out = shell_quoted((dir / "output").string());
    const std::string dots = "$(tr -cd . <" + out + " | wc -c)";
    std::string script = "rm -f " + fifo + "; mkfifo " + fifo + "\n" + VANTLE_EMULATOR +
                         shell_quoted(VANTLE_BINARY_DIR "/vantle-debug") + " " + shell_quoted(pfi) + " " +
                         args + " --print-at 0x1F00 <" + fifo + " >" + out + " 2>&1 &\n" + "pid=$!\nexec 3>" +
                         fifo + "\n";
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        script += "seen=" + dots + "\nprintf '" + rounds[round] + "' >&3\n" + "i=0; while [ " + dots +
                  " -le $seen ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" + "kill -INT $pid\n" +
                  "i=0; while [ $(grep -c 'interrupted by Ctrl-C' " + out + ") -le " + std::to_string(round) +
                  " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
    }
    script += "printf '" + last + "' >&3\nwait $pid\necho \"status $?\"\nexec 3>&-\ncat " + out + "\n";
    FILE* shell = popen(script.c_str(), "r");
    if (shell == nullptr) return "popen failed";
    std::string output = read_all(shell);
    pclose(shell);
    return output;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class MonitorBreakIn : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<uint8_t> image = guest_image(k_busy_guest);
        std::FILE* file = std::fopen(pfi_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    const ScratchDir scratch_;
    const fs::path dir_ = scratch_.path();
    const std::string pfi_ = (dir_ / "busy.pfi").string();
};

// Before an instruction of the guest's loop, twice, and the session goes on to its end.
TEST_F(MonitorBreakIn, CtrlCStopsTheGuestAndTheSessionGoesOn) {
    const std::string output =
        interrupted_session(dir_, pfi_, "", {"continue 100000\\n", "continue 100000\\n"}, "cycles\\nquit\\n");
    EXPECT_EQ(output.find("status 0\n"), 0u) << output;
    EXPECT_EQ(count(output, "interrupted by Ctrl-C\n0x00C0011"), 2u) << output;
    EXPECT_NE(output.find("\ncycle "), std::string::npos) << output;
    EXPECT_EQ(output.find("no stop in"), std::string::npos) << output;
}

// A script has no prompt to return to: Ctrl-C stops the guest and ends the session, the rest unread.
TEST_F(MonitorBreakIn, CtrlCEndsAScript) {
    const std::string script = (dir_ / "commands").string();
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("continue 100000\nregs\n", file);
    std::fclose(file);
    const std::string output = interrupted_session(dir_, pfi_, "--script " + shell_quoted(script), {""}, "");
    EXPECT_EQ(output.find("status 130\n"), 0u) << output;
    EXPECT_EQ(count(output, "interrupted by Ctrl-C\n0x00C0011"), 1u) << output;
    EXPECT_NE(output.find("vantle-debug: stopped by signal 2\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("> regs"), std::string::npos) << output;
}

#endif

}  // namespace
}  // namespace vantle::test

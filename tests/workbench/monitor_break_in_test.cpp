// Ctrl-C at the monitor stops a running guest and returns to the prompt, as often as it is pressed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_io.h"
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

TEST(MonitorBreakIn, CtrlCStopsTheGuestAndTheSessionGoesOn) {
    const fs::path dir =
        fs::temp_directory_path() / ("vantle_monitor_break_in_" + std::to_string(process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> image = guest_image(k_busy_guest);
    const std::string pfi = (dir / "busy.pfi").string();
    std::FILE* file = std::fopen(pfi.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);

    // Each round: a long continue, then Ctrl-C once a dot more than before has come.
    const std::string fifo = shell_quoted((dir / "input").string());
    const std::string out = shell_quoted((dir / "output").string());
    const std::string dots = "$(tr -cd . <" + out + " | wc -c)";
    std::string round;
    for (int i = 0; i < 2; ++i) {
        round += "seen=" + dots + "\nprintf 'continue 100000\\n' >&3\n" + "i=0; while [ " + dots +
                 " -le $seen ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" + "kill -INT $pid\n" +
                 "i=0; while [ $(grep -c 'interrupted by Ctrl-C' " + out + ") -le " + std::to_string(i) +
                 " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
    }
    const std::string script =
        "rm -f " + fifo + "; mkfifo " + fifo + "\n" + VANTLE_EMULATOR +
        shell_quoted(VANTLE_BINARY_DIR "/vantle-debug") + " " + shell_quoted(pfi) + " --print-at 0x1F00 <" +
        fifo + " >" + out + " 2>&1 &\n" + "pid=$!\nexec 3>" + fifo + "\n" + round +
        "printf 'cycles\\nquit\\n' >&3\nwait $pid\necho \"status $?\"\n" + "exec 3>&-\ncat " + out + "\n";
    FILE* shell = popen(script.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    const std::string output = read_all(shell);
    pclose(shell);
    EXPECT_EQ(output.find("status 0\n"), 0u) << output;
    std::size_t stops = 0;
    for (std::size_t at = output.find("interrupted by Ctrl-C\n"); at != std::string::npos;
         at = output.find("interrupted by Ctrl-C\n", at + 1)) {
        ++stops;
        // Before an instruction of the guest's loop, and the session went on.
        EXPECT_EQ(output.compare(at + 22, 5, "0x00C"), 0) << output;
    }
    EXPECT_EQ(stops, 2u) << output;
    EXPECT_NE(output.find("\ncycle "), std::string::npos) << output;
    EXPECT_EQ(output.find("no stop in"), std::string::npos) << output;
    fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace vantle::test

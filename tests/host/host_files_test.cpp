// The tools' files: a write cut short leaves the old file whole, a file is moved aside under a name no
// other file has, and paths that cannot be read or written say why.

#include "host/host_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_io.h"
#include "support/scratch_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;

// A scratch folder of this process's own for each test, removed afterwards.
class HostFiles : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }

    const test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.path();
};

// The test's hook: the process ends in the middle of the write, as at a power cut or a kill -9.
void end_halfway(std::size_t written, std::size_t total) {
    if (written < total) std::_Exit(9);
}

// The file a write cut short is tried on. The death test's child runs the test afresh, in a scratch folder
// of its own, so it takes the parent's file from the environment, where the parent put it first.
std::string cut_short_file(const std::string& own) {
    constexpr const char* k_name = "VANTLE_TEST_CUT_SHORT_FILE";
    if (std::getenv(k_name) == nullptr) {
#ifdef _WIN32
        _putenv_s(k_name, own.c_str());
#else
        setenv(k_name, own.c_str(), 1);
#endif
    }
    return std::getenv(k_name);
}

TEST_F(HostFiles, AWriteCutShortLeavesTheOldFileWhole) {
    const std::string save = cut_short_file(path("game.srm"));
    const std::vector<uint8_t> old(0x80028, 0x11);
    write_file(save, old);
    ASSERT_EQ(test::read_file(save), old);
    const std::vector<uint8_t> replacement(0x80028, 0x22);
#ifdef __i386__
    // Under qemu-user on an x86-64 host a child forked and left to run on never ended; one started afresh
    // runs on the host's processor itself. Elsewhere a foreign program may not start afresh at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(
        {
            set_write_hook(end_halfway);
            write_file(save, replacement);
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(test::read_file(save), old);
    // Without the hook the new file replaces it whole.
    write_file(save, replacement);
    EXPECT_EQ(test::read_file(save), replacement);
}

TEST_F(HostFiles, AWriteReplacesTheFileALinkNames) {
#ifndef _WIN32
    const std::string save = path("real.srm");
    write_file(save, {1, 2, 3});
    fs::create_symlink(save, path("link.srm"));
    write_file(path("link.srm"), {4, 5});
    EXPECT_TRUE(fs::is_symlink(path("link.srm")));
    EXPECT_EQ(test::read_file(save), (std::vector<uint8_t>{4, 5}));
#endif
}

TEST_F(HostFiles, AFileMovedAsideTakesTheFirstFreeName) {
    const std::string save = path("game.srm");
    for (const char* expected : {"game.srm.rejected", "game.srm.rejected.1", "game.srm.rejected.2"}) {
        write_file(save, {7});
        EXPECT_EQ(keep_aside(save, ".rejected"), path(expected));
        EXPECT_FALSE(fs::exists(save));
        EXPECT_EQ(test::read_file(path(expected)), std::vector<uint8_t>{7});
    }
}

TEST_F(HostFiles, PathsThatCannotBeUsedSayWhy) {
    EXPECT_EQ(input_problem(dir_.string()), "it is a directory");
    EXPECT_EQ(input_problem(path("missing")), "");
    EXPECT_EQ(output_problem(dir_.string()), "it is a directory");
    EXPECT_EQ(output_problem(path("nodir/h")), "its folder '" + path("nodir") + "' does not exist");
    EXPECT_EQ(output_problem(path("fine")), "");
    EXPECT_EQ(output_problem(""), "it is empty");
    try {
        read_file(dir_.string());
        ADD_FAILURE() << "a directory was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + dir_.string() + ": it is a directory");
    }
    EXPECT_THROW(write_file(path("nodir/h"), {1}), std::runtime_error);
    EXPECT_FALSE(fs::exists(path("nodir")));
}

}  // namespace
}  // namespace vantle

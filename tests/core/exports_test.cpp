/*
 * Runs nm on the built core and compares the symbols it exports with a fixed list, so an extra
 * export fails the test just as a missing one does. One function reads nm's output through a pipe
 * into a set, and the test compares that set whole.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The dynamic symbol table of the built core, as "type name" lines.
std::set<std::string> defined_dynamic_symbols() {
    const std::string command = std::string("nm -D --defined-only '") + VANTLE_CORE_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line such as "0000000000001139 T retro_run" is kept as "T retro_run", without the
        // address, which may differ between builds. A line with fewer than three fields is
        // skipped.
        if (fields >> address >> type >> name) symbols.insert(type + " " + name);
    }
    // pclose waits for nm and returns its exit status, so a failed nm is reported with its
    // command.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

TEST(CoreExports, AreExactlyTheTwentyFiveEntryPoints) {
    const std::set<std::string> expected{
        "T retro_api_version",
        "T retro_cheat_reset",
        "T retro_cheat_set",
        "T retro_deinit",
        "T retro_get_memory_data",
        "T retro_get_memory_size",
        "T retro_get_region",
        "T retro_get_system_av_info",
        "T retro_get_system_info",
        "T retro_init",
        "T retro_load_game",
        "T retro_load_game_special",
        "T retro_reset",
        "T retro_run",
        "T retro_serialize",
        "T retro_serialize_size",
        "T retro_set_audio_sample",
        "T retro_set_audio_sample_batch",
        "T retro_set_controller_port_device",
        "T retro_set_environment",
        "T retro_set_input_poll",
        "T retro_set_input_state",
        "T retro_set_video_refresh",
        "T retro_unload_game",
        "T retro_unserialize",
    };
    EXPECT_EQ(defined_dynamic_symbols(), expected);
}

}  // namespace

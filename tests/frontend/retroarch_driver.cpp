/*
 * Runs RetroArch on a core and its content without display or sound, and writes the input replays
 * it plays back. run_retroarch() prepares a private home and configuration under the output
 * folder, starts the program through env and timeout, and returns an empty string on success or a
 * description of the failure. A replay takes part when a file input.bsv is already in the output
 * folder, so write_replay() has to come before the run. find_retroarch() supplies the program's
 * path, or an empty path when it finds none.
 */
#include "frontend/retroarch_driver.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/host_io.h"

namespace vantle::test {

namespace fs = std::filesystem;

namespace {

// The order of the answers within one frame of a replay. The file holds bare values with no button
// names, so changing the order would press the wrong buttons.
constexpr std::array<const char*, 8> k_query_order{"right", "left", "down",   "up",
                                                   "b",     "a",    "select", "start"};
// RetroArch may ask for one frame more than it runs as it exits; spare frames answer with nothing held.
constexpr int k_spare_frames = 10;

// The CRC-32 (reflected, polynomial 0xEDB88320) that ties a replay to its content.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        // The bracketed term is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Appends the lowest byte first whatever the host's byte order: 0x01020304 gives 04 03 02 01.
void put32(std::string& out, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte)
        out += static_cast<char>(value >> (8 * byte));
}

// A configuration that needs no display, sound device, joypad or network, keeps every file RetroArch
// writes in `out` or `work`, and leaves the user's own configuration alone.
std::string configuration(const fs::path& out, const fs::path& work) {
    const std::pair<const char*, std::string> settings[] = {
        {"video_driver", "null"},
        {"audio_driver", "null"},
        {"audio_enable", "false"},
        {"input_driver", "null"},
        {"input_joypad_driver", "null"},
        {"input_autodetect_enable", "false"},
        {"menu_driver", "null"},
        {"camera_driver", "null"},
        {"location_driver", "null"},
        {"midi_driver", "null"},
        {"video_vsync", "false"},
        {"video_font_enable", "false"},
        {"pause_nonactive", "false"},
        {"config_save_on_exit", "false"},
        {"history_list_enable", "false"},
        {"content_runtime_log", "false"},
        {"auto_overrides_enable", "false"},
        {"auto_remaps_enable", "false"},
        {"game_specific_options", "false"},
        {"global_core_options", "true"},
        {"core_options_path", (out / "core-options.opt").string()},
        {"savefile_directory", out.string()},
        {"sort_savefiles_enable", "false"},
        {"sort_savefiles_by_content_enable", "false"},
        {"autosave_interval", "0"},
        {"savestate_directory", (work / "states").string()},
        {"system_directory", (work / "system").string()},
        {"screenshot_directory", (work / "screenshots").string()},
        {"cache_directory", (work / "cache").string()},
        {"rgui_config_directory", (work / "config").string()},
        {"rewind_enable", "false"},
        {"cheevos_enable", "false"},
        {"discord_allow", "false"},
        {"network_cmd_enable", "false"},
        {"stdin_cmd_enable", "false"},
        {"gamemode_enable", "false"},
    };
    std::string text;
    for (const auto& [key, value] : settings)
        text += std::string(key) + " = \"" + value + "\"\n";
    return text;
}

}  // namespace

fs::path find_retroarch() {
    // A RETROARCH variable settles the matter alone: if it names no regular file, the result is
    // empty and PATH is not searched.
    if (const char* chosen = std::getenv("RETROARCH")) return fs::is_regular_file(chosen) ? chosen : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "retroarch";
        // Empty entries in PATH are skipped; they would otherwise make the candidate a relative
        // path.
        if (!folder.empty() && fs::is_regular_file(candidate)) return candidate;
    }
    return {};
}

std::string run_retroarch(const fs::path& retroarch, const std::string& core, const std::string& content,
                          int frames, const fs::path& out) {
    const fs::path work = out / "retroarch-home";
    for (const char* folder : {"states", "system", "screenshots", "cache", "config", "home"})
        fs::create_directories(work / folder);
    // A screenshot left by an earlier run would pass the check at the end of this function.
    // Removing a file that does not exist is no error.
    for (const char* stale : {"screenshot.png", "retroarch.log", "output.log"})
        fs::remove(out / stale);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // RetroArch reads it.
    std::ofstream(work / "retroarch.cfg") << configuration(out, work);

    std::vector<std::string> args{
        // A home of its own, so that nothing of the user's RetroArch takes part; without a session bus,
        // libdbus aborts RetroArch on a warning unless they are not fatal.
        "HOME=" + (work / "home").string(),
        "XDG_CONFIG_HOME=" + (work / "home").string(),
        "DBUS_FATAL_WARNINGS=0",
        "timeout",
        "300",
        retroarch.string(),
        "--config=" + (work / "retroarch.cfg").string(),
        "--verbose",
        "--log-file=" + (out / "retroarch.log").string(),
        "--libretro=" + core,
        "--max-frames=" + std::to_string(frames),
        "--max-frames-ss",
        "--max-frames-ss-path=" + (out / "screenshot.png").string(),
    };
    if (fs::exists(out / "input.bsv")) args.push_back("--bsvplay=" + (out / "input.bsv").string());
    args.push_back(content);
    const Outcome outcome = run_program("env", args);
    std::ofstream(out / "output.log") << outcome.output;
    // timeout ends a run after 300 seconds, which also arrives here as a non-zero status.
    if (outcome.status != 0)
        return "RetroArch exited with status " + std::to_string(outcome.status) + ":\n" + outcome.output +
               read_text(out / "retroarch.log");
    if (!fs::exists(out / "screenshot.png"))
        return "RetroArch wrote no screenshot:\n" + read_text(out / "retroarch.log");
    return {};
}

void write_replay(const fs::path& path, const std::vector<uint8_t>& content, int frames,
                  const std::vector<ReplaySpan>& spans) {
    const auto names = [](const ReplaySpan& span, const char* button) {
        return std::find(span.buttons.begin(), span.buttons.end(), button) != span.buttons.end();
    };
    // Checked before anything is written, so an unknown button name throws and leaves an existing
    // file as it was.
    for (const ReplaySpan& span : spans)
        for (const std::string& button : span.buttons)
            if (std::find(k_query_order.begin(), k_query_order.end(), button) == k_query_order.end())
                throw std::invalid_argument("write_replay: no button " + button);

    std::string replay = "BSV1";
    put32(replay, 0);
    put32(replay, crc32(content));
    put32(replay, 0);  // no savestate precedes the input
    // A frame takes 16 bytes, two for each of 8 buttons, after a 16-byte header: 60 frames give 16
    // + 70 * 16 = 1136 bytes.
    for (int frame = 0; frame < frames + k_spare_frames; ++frame) {
        for (const char* button : k_query_order) {
            // A span includes both its first and its last frame, and overlapping spans add up: the
            // button is held if one of them names it.
            const bool held = std::any_of(spans.begin(), spans.end(), [&](const ReplaySpan& span) {
                return frame >= span.first && frame <= span.last && names(span, button);
            });
            // Each answer is a little-endian int16.
            replay += static_cast<char>(held ? 1 : 0);
            replay += '\0';
        }
    }
    std::ofstream(path, std::ios::binary) << replay;
}

}  // namespace vantle::test

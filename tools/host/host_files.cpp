/*
 * Reads and writes whole files for the tools, and finds files beside the running executable.
 * Reading and writing both ask first whether the path can be used, with the same checks the
 * command line makes. A write to a regular file goes through a temporary file that takes the final
 * name only once all the bytes are on the disk; if a step fails after it is opened, it is removed
 * and the old file stays. The write hook is the only state kept between calls.
 */
#include "host/host_files.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vantle {

namespace {

namespace fs = std::filesystem;

WriteHook g_write_hook = nullptr;

// A write is cut into pieces this large, so that a test's hook sees it under way.
constexpr std::size_t k_write_piece = 64 * 1024;

// Part of the temporary file's name, so that two processes writing the same path do not share one.
int process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// The file's data on the disk, not only in the system's buffers.
bool flush_to_disk(std::FILE* file) {
    // The C library's own buffer has to reach the system first, or the sync below would miss what
    // is still in it.
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Replaces `to` with `from` in one step.
bool replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExW(fs::path(from).wstring().c_str(), fs::path(to).wstring().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The rename itself reaches the disk with the folder's entry.
    const fs::path parent = fs::path(to).parent_path();
    // A bare name such as "game.sav" has no parent part, so the current folder is synced.
    const int folder = open(parent.empty() ? "." : parent.c_str(), O_RDONLY);
    // A folder that cannot be opened is no failure: the rename has already taken place.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
#endif
}

}  // namespace

std::string input_problem(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return "it is a directory";
    return {};
}

std::string output_problem(const std::string& path) {
    std::error_code error;
    if (path.empty()) return "it is empty";
    if (fs::is_directory(path, error)) return "it is a directory";
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name belongs in the current folder and needs no check. Folders are not created:
    // "out/a.sav" is refused while "out" is missing.
    if (!parent.empty() && !fs::is_directory(parent, error))
        return "its folder '" + parent.string() + "' does not exist";
    return {};
}

std::vector<uint8_t> read_file(const std::string& path) {
    // On Linux a directory can be opened as a stream and fail only on reading, so it is refused
    // beforehand.
    if (const std::string problem = input_problem(path); !problem.empty())
        throw std::runtime_error("cannot read " + path + ": " + problem);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code error;
        const bool missing = !fs::exists(path, error);
        throw std::runtime_error("cannot read " + path + (missing ? ": no such file" : ""));
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The bytes pass unchanged, so a Windows line end keeps its \r for the caller to deal with.
std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (const std::string problem = output_problem(path); !problem.empty())
        throw std::runtime_error("cannot write " + path + ": " + problem);
    // A link is followed, so that the file it names is replaced and the link stays. A device or a pipe is
    // written as it is: nothing could be renamed over it.
    std::error_code error;
    std::string final_path = path;
    if (fs::is_symlink(path, error)) {
        const fs::path target = fs::canonical(path, error);
        if (!error) final_path = target.string();
    }
    const fs::file_status target = fs::status(final_path, error);
    const bool in_place = !error && fs::exists(target) && !fs::is_regular_file(target);
    // The temporary file lies beside the final one because a rename cannot cross file systems. For
    // "game.sav" in process 4242 it is "game.sav.tmp-4242".
    const std::string temporary = in_place ? final_path : final_path + ".tmp-" + std::to_string(process_id());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    bool ok = true;
    // 150000 bytes go out as 65536, 65536 and 18928. A short write ends the loop; no bytes at all
    // skip it and leave an empty file.
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const std::size_t piece = std::min(k_write_piece, bytes.size() - at);
        ok = std::fwrite(bytes.data() + at, 1, piece, file) == piece;
        at += piece;
        if (g_write_hook != nullptr) g_write_hook(at, bytes.size());
    }
    // A pipe cannot be synced, so writing in place only flushes. Here and at the close, ok stands
    // last so that the call is made even after a failed write.
    ok = (in_place ? std::fflush(file) == 0 : flush_to_disk(file)) && ok;
    // Closed before the rename or the removal, since Windows refuses both on a file opened this
    // way.
    ok = std::fclose(file) == 0 && ok;
    if (in_place) {
        if (!ok) throw std::runtime_error("cannot write " + path);
        return;
    }
    if (ok) {
        // The new file keeps the old one's permissions.
        if (fs::exists(target)) fs::permissions(temporary, target.permissions(), error);
        // Up to here the old file is untouched, and the new one already has its permissions when
        // it takes the name.
        ok = replace_file(temporary, final_path);
    }
    if (!ok) {
        fs::remove(temporary, error);
        throw std::runtime_error("cannot write " + path);
    }
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string keep_aside(const std::string& path, const std::string& suffix) {
    std::error_code error;
    std::string aside = path + suffix;
    // exists follows links and says no to one whose target is gone; the second test keeps the
    // rename from replacing such a link. The suffix is appended as it is, so the caller brings the
    // dot: with ".bad" taken, the next name tried ends in ".bad.1".
    for (int n = 1; fs::exists(aside, error) || fs::is_symlink(aside, error); ++n)
        aside = path + suffix + "." + std::to_string(n);
    fs::rename(path, aside, error);
    if (error)
        throw std::runtime_error("cannot move " + path + " aside to " + aside + ": " + error.message());
    return aside;
}

void set_write_hook(WriteHook hook) {
    g_write_hook = hook;
}

std::string beside_executable(const std::string& name) {
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    // A path longer than the buffer comes back cut short, its length the buffer's own: grow and ask again.
    while (GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())) == path.size())
        path.resize(2 * path.size());
    // Taken up to the first null character, which drops the unused rest of the buffer.
    const std::filesystem::path executable(path.c_str());
#else
    // Linux keeps this link to the running program, so the answer does not depend on the current
    // folder or on how the tool was started.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
#endif
    return (executable.parent_path() / name).string();
}

std::string built_core() {
#ifdef _WIN32
    return beside_executable("vantle_libretro.dll");
#else
    return beside_executable("vantle_libretro.so");
#endif
}

}  // namespace vantle

/*
 * Reads and writes whole files as bytes, and builds paths from the running executable's folder
 * rather than the working directory, so a tool finds its default core wherever it is started from.
 */
#include "host/host_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantle {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what the stream still buffers, so a write that fails only now, as on a full
    // disk, is caught by the check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string beside_executable(const std::string& name) {
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    // A path longer than the buffer comes back cut short, its length the buffer's own: grow and ask again.
    while (GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())) == path.size())
        path.resize(2 * path.size());
    // Going through c_str stops at the terminating null; the string itself still has the buffer's
    // full length.
    const std::filesystem::path executable(path.c_str());
#else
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

/*
 * Reads a save and moves the file aside when a later write to the same path would lose something.
 * The cases are tried in order, empty, refused, then too long, so a file is moved at most once.
 */
#include "host/save_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/host_files.h"

namespace vantle {

std::optional<std::vector<uint8_t>> read_save_file(const char* tool, const std::string& path,
                                                   std::size_t size, const SaveRefusal& refusal) {
    std::error_code error;
    // exists follows links and reports false for one whose target is missing; is_symlink lets such
    // a link go on to read_file instead of passing for no save.
    if (path.empty() || (!std::filesystem::exists(path, error) && !std::filesystem::is_symlink(path, error)))
        return std::nullopt;
    std::vector<uint8_t> save = read_file(path);
    if (save.empty()) {
        // Nothing a front end could hand over: the core would see its own save RAM, and say nothing.
        const std::string aside = keep_aside(path, ".rejected");
        std::fprintf(stderr, "%s: %s is empty, so no save was used; it is kept as %s\n", tool, path.c_str(),
                     aside.c_str());
        return std::nullopt;
    }
    // An empty string means the rule accepts the save. One of exactly `size` bytes then stays
    // where it is.
    const std::string refused = refusal(save);
    if (!refused.empty()) {
        const std::string aside = keep_aside(path, ".rejected");
        std::fprintf(stderr, "%s: %s was not used; it is kept as %s\n", tool, path.c_str(), aside.c_str());
    } else if (save.size() > size) {
        const std::string aside = keep_aside(path, ".long");
        const auto held = static_cast<unsigned long long>(save.size());
        const auto used = static_cast<unsigned long long>(size);
        std::fprintf(
            stderr,
            "%s: %s holds %llu bytes, more than the %llu of this game's save; its first %llu are used, "
            "and the whole file is kept as %s\n",
            tool, path.c_str(), held, used, used, aside.c_str());
    }
    return save;
}

}  // namespace vantle

#include "support/scratch_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace vantle::test {

ScratchDir::ScratchDir() {
    // create_directory makes a folder only where none is, so a name another process took is never shared.
    std::random_device random;
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = temp / ("vantle-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("ScratchDir: no free folder name in " + temp.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!keep_) std::filesystem::remove_all(path_, ignored);
}

}  // namespace vantle::test

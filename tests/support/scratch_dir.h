#pragma once

#include <filesystem>
#include <string>

namespace vantle::test {

// A folder of this process's own in the system's temporary folder, made when constructed and removed with
// all it holds when destroyed, so that two checkouts, or two platforms' suites, can test on one machine at
// once without sharing a path.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path in the folder, as a string for the tools' command lines.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Leaves the folder in place, for a failed test's files to be looked at.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

}  // namespace vantle::test

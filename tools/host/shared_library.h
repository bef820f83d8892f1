#pragma once

#include <string>

namespace vantle {

// A shared library opened with the platform's own loader: dlopen, or LoadLibrary on Windows. Closed on
// destruction.
class SharedLibrary {
  public:
    explicit SharedLibrary(const std::string& path);  // throws std::runtime_error
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol; throws std::runtime_error when there is none.
    void* symbol(const char* name) const;

    // Whether the library at `path` is mapped into this process already.
    static bool is_loaded(const std::string& path);

  private:
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace vantle

/*
 * Implements one class twice, over the Windows loader and over dlopen, with the same behaviour
 * towards callers. The constructor either obtains a handle or throws, so symbol and the destructor
 * can use the handle without testing it.
 */
#include "host/shared_library.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

namespace vantle {

#ifdef _WIN32

namespace {

// LoadLibrary wants backslashes and takes UTF-16 for names beyond the code page.
std::wstring windows_path(const std::string& path) {
    return std::filesystem::path(path).make_preferred().wstring();
}

std::string last_error() {
    return "Windows error " + std::to_string(GetLastError());
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
    handle_ = LoadLibraryW(windows_path(path).c_str());
    if (handle_ == nullptr) throw std::runtime_error("cannot open " + path + ": " + last_error());
}

SharedLibrary::~SharedLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
    // GetProcAddress returns a generic function pointer; the caller casts it to the entry point's type.
    const auto address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (address == nullptr) throw std::runtime_error(path_ + " does not export " + name);
    return address;
}

bool SharedLibrary::is_loaded(const std::string& path) {
    // GetModuleHandleW does not raise the module's reference count, so there is nothing to release
    // here.
    return GetModuleHandleW(windows_path(path).c_str()) != nullptr;
}

#else

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW resolves the library's undefined symbols at once, so a missing one fails here and
    // not in the middle of a run. RTLD_LOCAL keeps its symbols from being used to resolve
    // libraries opened later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror names the path.
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot open ") + dlerror());
}

SharedLibrary::~SharedLibrary() {
    dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) throw std::runtime_error(path_ + " does not export " + name);
    return address;
}

bool SharedLibrary::is_loaded(const std::string& path) {
    // RTLD_NOLOAD yields a handle only if the library is resident already. Success still adds a
    // reference, which the dlclose below gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

#endif

}  // namespace vantle

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantle {

// Whole files as bytes; both throw std::runtime_error naming the path and, where it is known, the reason.
std::vector<uint8_t> read_file(const std::string& path);
// Written so that a crash or a power cut at any moment leaves the old file whole or the new one: into a
// temporary file beside it, flushed to the disk, then renamed over it.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// Why `path` cannot be read as a file ("it is a directory"), or empty when nothing speaks against it yet.
std::string input_problem(const std::string& path);
// Why `path` cannot be written as a file ("it is a directory", "its folder 'x' does not exist"), or empty.
std::string output_problem(const std::string& path);

// Moves the file at `path` aside, to PATH.SUFFIX or, where that exists, PATH.SUFFIX.1, .2 and so on;
// returns the name it now has. Throws std::runtime_error when it cannot.
std::string keep_aside(const std::string& path, const std::string& suffix);

// For tests: called by write_file after each write into the temporary file, with the bytes written so
// far of `total`; a test's hook may end the process there. Null: none.
using WriteHook = void (*)(std::size_t written, std::size_t total);
void set_write_hook(WriteHook hook);

// `name` in the folder of the running executable, where the build puts the tools, the core and the
// examples folder.
std::string beside_executable(const std::string& name);

// The core the build puts next to the tools: vantle_libretro.so, or vantle_libretro.dll on Windows.
std::string built_core();

}  // namespace vantle

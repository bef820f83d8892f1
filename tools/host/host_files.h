#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantle {

// Whole files as bytes; both throw std::runtime_error naming the path.
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// `name` in the folder of the running executable, where the build puts the tools, the core and the
// examples folder.
std::string beside_executable(const std::string& name);

// The core the build puts next to the tools: vantle_libretro.so, or vantle_libretro.dll on Windows.
std::string built_core();

}  // namespace vantle

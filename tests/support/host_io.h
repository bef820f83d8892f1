#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantle::test {

// `arg` as one /bin/sh word, whatever it holds: single-quoted, with each ' closed, escaped and reopened.
inline std::string shell_quoted(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

struct Outcome {
    int status;          // the exit status; -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `program` with `args` through /bin/sh and waits for it.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args) {
    std::string command = shell_quoted(program);
    for (const std::string& arg : args)
        command += " " + shell_quoted(arg);
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace vantle::test

#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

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

// What `pipe` delivers up to its end.
inline std::string read_all(FILE* pipe) {
    std::string output;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    return output;
}

#ifdef _WIN32

// `arg` as one word of a Windows command line, as the C runtime splits it: double-quoted, with each "
// escaped and the backslashes before it or before the closing quote doubled.
inline std::string windows_quoted(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    return out.append(2 * backslashes, '\\') + "\"";
}

// Runs `program` with `args` through cmd.exe and waits for it.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args) {
    std::string command = windows_quoted(std::filesystem::path(program).make_preferred().string());
    for (const std::string& arg : args)
        command += " " + windows_quoted(arg);
    // cmd.exe /c drops the first and the last quote of a line that holds more than two.
    command = "\"" + command + " 2>&1\"";
    // cmd.exe answers 9009 where it could not start the program. Under Wine on a busy machine that
    // happens now and then to a program that is there, so the run is tried again; a program that is
    // really missing fails every time.
    constexpr int k_could_not_start = 9009;
    Outcome outcome{-1, ""};
    for (int attempt = 0; attempt < 3; ++attempt) {
        FILE* pipe = _popen(command.c_str(), "r");
        if (pipe == nullptr) return {-1, "_popen failed"};
        outcome.output = read_all(pipe);
        outcome.status = _pclose(pipe);
        if (outcome.status != k_could_not_start) break;
    }
    return outcome;
}

#else

// Runs `program` with `args` through /bin/sh and waits for it; a cross build's test runs it under the
// same emulator as itself.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args) {
    std::string command = VANTLE_EMULATOR + shell_quoted(program);
    for (const std::string& arg : args)
        command += " " + shell_quoted(arg);
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    const std::string output = read_all(pipe);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

#endif

}  // namespace vantle::test

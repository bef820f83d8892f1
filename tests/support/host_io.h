#pragma once

#include <string>

namespace vantle::test {

// `arg` as one /bin/sh word, whatever it holds: single-quoted, with each ' closed, escaped and reopened.
inline std::string shell_quoted(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace vantle::test

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbench/debugger.h"

namespace vantle::test {

// One command and what the session answers: the whole text, or with `prefix` only its beginning (a
// location line goes on with the instruction's words and text).
struct Exchange {
    std::string command;
    std::string expected;
    bool prefix = false;
};

inline void play(Debugger& debugger, const std::vector<Exchange>& session) {
    for (const Exchange& e : session) {
        const std::string answer = debugger.execute(e.command);
        if (e.prefix)
            EXPECT_EQ(answer.substr(0, e.expected.size()), e.expected) << e.command << "\n" << answer;
        else
            EXPECT_EQ(answer, e.expected) << e.command;
    }
}

}  // namespace vantle::test

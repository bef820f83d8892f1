/*
 * Checks a command-line parser, both the values it stores and the exact wording of its refusals. A
 * helper registers options of each kind on a fresh parser, bound to the fields of a result struct,
 * runs it over the given words and returns the struct. Accepted lines are then checked field by
 * field, while a refused line leaves the helper as an exception whose text is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"

namespace vantle {
namespace {

struct Parsed {
    std::string image;
    std::string name;
    uint64_t frames = 0;
    // Starts away from 0 so that an accepted --seed 0 shows as a change.
    uint64_t seed = 7;
    bool verbose = false;
    std::vector<std::string> taken;
    bool help = false;
};

// A parser with an option of each kind, as the tools set theirs up.
Parsed parse(std::vector<std::string> words, bool with_image = true) {
    Parsed parsed;
    OptionParser parser;
    if (with_image) parser.word("image", parsed.image);
    parser.text("--name", parsed.name);
    parser.count("--frames", parsed.frames, true);
    parser.count("--seed", parsed.seed, false);
    parser.flag("--verbose", parsed.verbose);
    parser.value("--take", [&parsed](std::string_view value) {
        if (value == "bad") throw std::invalid_argument("--take refuses 'bad'");
        parsed.taken.emplace_back(value);
    });
    // The first word stands for the program's name and is not taken as the image. It goes in
    // before the pointers are collected, since inserting moves the strings and would leave earlier
    // c_str() pointers dangling.
    words.insert(words.begin(), "tool");
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    parsed.help = parser.parse(static_cast<int>(argv.size()), argv.data());
    // --frames takes only numbers above 0, so a count still at 0 means the option was not given.
    EXPECT_EQ(parser.given("--frames"), parsed.frames != 0);
    return parsed;
}

TEST(OptionParser, TakesEachKindOfOption) {
    const Parsed p = parse({"--name", "x", "game.pfi", "--frames", "12", "--verbose", "--seed", "0", "--take",
                            "a", "--take", "b"});
    EXPECT_EQ(p.image, "game.pfi");
    EXPECT_EQ(p.name, "x");
    EXPECT_EQ(p.frames, 12u);
    EXPECT_EQ(p.seed, 0u);
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(p.taken, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(p.help);
    // Reading stops at --help: neither the unknown option after it nor the missing image is
    // refused.
    EXPECT_TRUE(parse({"--help", "--bogus"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
}

TEST(OptionParser, RefusesWithOneWordingForEveryTool) {
    // Words are read in order, so in the last row the bad count is refused before --help is
    // reached.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{}, "no image given"},
        {{"a.pfi", "b.pfi"}, "more than one image given: 'b.pfi'"},
        {{"a.pfi", "--bogus"}, "unknown option '--bogus'"},
        {{"a.pfi", "--name"}, "--name needs a value"},
        {{"a.pfi", "--name", ""}, "--name needs a value, not an empty one"},
        {{"a.pfi", "--frames", "0"}, "--frames needs a whole number above 0 (got '0')"},
        {{"a.pfi", "--frames", "-3"}, "--frames needs a whole number above 0 (got '-3')"},
        {{"a.pfi", "--seed", "1x"}, "--seed needs a whole number (got '1x')"},
        {{"a.pfi", "--take", "bad"}, "--take refuses 'bad'"},
        {{"a.pfi", "--frames", "x", "--help"}, "--frames needs a whole number above 0 (got 'x')"},
    };
    for (const auto& [words, message] : rows) {
        try {
            parse(words);
            ADD_FAILURE() << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Without a word of its own, a tool calls any other word an unknown option.
    try {
        parse({"game.pfi"}, false);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "unknown option 'game.pfi'");
    }
}

}  // namespace
}  // namespace vantle

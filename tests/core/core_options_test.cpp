/*
 * Checks how a front end's answers to two option queries end up in CoreState's swap_ab and
 * tick_burst. read_with publishes the scripted answers through g_answers, clears g_asked and calls
 * read_core_options, which calls back into fake_environment; that records each key and replies.
 * The script and the record are globals because the callback receives only a command and a data
 * pointer, so nothing else can carry them in.
 */
#include "core/core_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantle {
namespace {

// The front end's side of one read: what it answers for each key (nullopt: command refused;
// a null pointer: accepted with no value).
struct Answers {
    std::optional<const char*> swap;
    std::optional<const char*> burst;
};

// Borrowed from read_with's caller and valid only while that call runs; fake_environment
// dereferences it unchecked.
const Answers* g_answers = nullptr;
std::vector<std::string> g_asked;

bool fake_environment(unsigned cmd, void* data) {
    if (cmd != k_env_get_variable) return false;
    auto* variable = static_cast<retro_variable*>(data);
    // The value has to be null on entry, or an accepted query with no value could not be told from
    // one that set a string.
    EXPECT_EQ(variable->value, nullptr);
    g_asked.emplace_back(variable->key);
    const std::string key = variable->key;
    // Any key other than the swap key gets the burst answer; the test on g_asked is what pins the
    // second key's spelling.
    const std::optional<const char*>& answer = key == "vantle_swap_ab" ? g_answers->swap : g_answers->burst;
    if (!answer) return false;
    variable->value = *answer;
    return true;
}

// Starts from the given option values, so a caller can tell an option that was kept from one that
// was overwritten.
CoreState read_with(const Answers& answers, bool swap_ab, uint64_t tick_burst) {
    CoreState state;
    state.environ_cb = &fake_environment;
    state.swap_ab = swap_ab;
    state.tick_burst = tick_burst;
    g_answers = &answers;
    g_asked.clear();
    read_core_options(state);
    return state;
}

TEST(ReadCoreOptions, AsksForSwapThenBurst) {
    // Both queries are refused, yet both must be made: a refused swap does not end the read.
    read_with({std::nullopt, std::nullopt}, false, 4000);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"vantle_swap_ab", "vantle_tick_burst"}));
}

TEST(ReadCoreOptions, SwapIsSetOnlyByExactlyOn) {
    struct Row {
        std::optional<const char*> value;
        bool before;
        bool after;
    };
    // Any string other than "on" clears the flag, even an empty one, while a refusal or a null
    // value keeps it. Rows that must clear start from true, so an untouched flag would fail.
    const Row rows[] = {
        {"on", false, true},        {"off", true, false},
        {"On", true, false},        {"ON", true, false},
        {" on", true, false},       {"on ", true, false},
        {"", true, false},          {"onx", true, false},
        {std::nullopt, true, true}, {std::nullopt, false, false},
        {nullptr, true, true},      {nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.value ? (*row.value ? *row.value : "(null)") : "(refused)")
                                        << " before " << row.before);
        EXPECT_EQ(read_with({row.value, std::nullopt}, row.before, 4000).swap_ab, row.after);
    }
}

TEST(ReadCoreOptions, BurstTakesUnsignedConversionsAbove499) {
    // Differs from every accepted result in the table, so a kept value can't pass for a converted
    // one.
    constexpr uint64_t before = 1234;
    struct Row {
        std::optional<const char*> value;
        uint64_t after;
    };
    // Conversion is decimal and stops at the first character that doesn't fit: "4000abc" gives
    // 4000, while "0x1000" gives 0, which is under 500 and so leaves the old value.
    const Row rows[] = {
        {"499", before},
        {"500", 500},
        {"4000", 4000},
        {"16000", 16000},
        {"4000abc", 4000},
        {"abc", before},
        {"", before},
        {"0", before},
        {" 700", 700},
        {"\t\n 900", 900},
        {"+600", 600},
        {"0x1000", before},
        // strtoull negates after converting, so "-1" is the largest unsigned long long; it saturates.
        {"-1", 0xFFFFFFFF},
        {"-600", 0xFFFFFFFF},
        {"4294967295", 0xFFFFFFFF},
        // Truncating to 32 bits would give 0 and 499 here.
        {"4294967296", 0xFFFFFFFF},
        {"4294967795", 0xFFFFFFFF},
        {"99999999999999999999999", 0xFFFFFFFF},
        {std::nullopt, before},
        {nullptr, before},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? (*row.value ? *row.value : "(null)") : "(refused)");
        const CoreState state = read_with({std::nullopt, row.value}, false, before);
        EXPECT_EQ(state.tick_burst, row.after);
        EXPECT_FALSE(state.swap_ab);
    }
}

TEST(ReadCoreOptions, WithoutEnvironmentChangesNothing) {
    CoreState state;
    state.swap_ab = true;
    state.tick_burst = 777;
    // Cleared by hand because this test bypasses read_with and keys from an earlier test may
    // remain.
    g_asked.clear();
    read_core_options(state);
    EXPECT_TRUE(state.swap_ab);
    EXPECT_EQ(state.tick_burst, 777u);
    EXPECT_TRUE(g_asked.empty());
}

}  // namespace
}  // namespace vantle

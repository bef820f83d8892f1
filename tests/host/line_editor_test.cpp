#include "host/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

// Types `keys` into `editor` after a prompt; the line it ends with and how.
std::pair<std::string, LineEditor::Done> type(LineEditor& editor, const std::string& keys) {
    std::string echo = editor.begin("> ");
    for (const char key : keys) {
        const LineEditor::Done done = editor.key(key, echo);
        if (done != LineEditor::Done::no) return {editor.line(), done};
    }
    return {editor.line(), LineEditor::Done::no};
}

TEST(LineEditor, EditsTheLineWithReadlinesKeys) {
    struct Row {
        std::string keys;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"step\r", "step"},
        {"stepx\x7f\r", "step"},
        {"sep\x1b[D\x1b[Dt\r", "step"},                // Left twice, then insert
        {"tep\x01s\r", "step"},                        // Ctrl-A: home
        {"tep\x1b[Hs\x1b[F 2\r", "step 2"},            // Home and End
        {"tep\x1b[1~s\x1b[4~\n", "step"},              // the keypad's Home and End
        {"stxep\x1b[D\x1b[D\x1b[D\x1b[3~\r", "step"},  // Delete, under the cursor
        {"stxep\x02\x02\x02\x04\r", "step"},           // Ctrl-B back, Ctrl-D deletes under the cursor
        {"x\x02\x06y\r", "xy"},                        // Ctrl-F forward
        {"step 2\x02\x02\x0b\r", "step"},              // Ctrl-K: to the end
        {"junk step\x02\x02\x02\x02\x15\r", "step"},   // Ctrl-U: to the start
        {"x 0x10 junk\x17\x17\x17\r", ""},             // Ctrl-W: a word back each
        {"x 0x10  junk\x17\r", "x 0x10  "},
        {"x \xc3\xa9t\x7f\x7f\r", "x "},  // a character of two bytes goes whole
        {"\xc3\xa9\x1b[Dx\r", "x\xc3\xa9"},
        {"\x7f\x1b[D\x02\x1b[3~step\r", "step"},  // nothing to delete or pass
        {"st\x1b[Zep\r", "step"},                 // a key it does not know does nothing
        {"st\x1bxep\r", "step"},                  // nor does an Alt chord: ESC and a key
    };
    for (const Row& row : rows) {
        LineEditor editor;
        const auto [line, done] = type(editor, row.keys);
        EXPECT_EQ(done, LineEditor::Done::line) << row.line;
        EXPECT_EQ(line, row.line);
    }
}

TEST(LineEditor, CtrlCCancelsAndCtrlDOnAnEmptyLineEnds) {
    LineEditor editor;
    EXPECT_EQ(type(editor, "step\x03"), std::pair(std::string(), LineEditor::Done::cancelled));
    EXPECT_EQ(type(editor, "\x04"), std::pair(std::string(), LineEditor::Done::end));
    EXPECT_EQ(type(editor, "\r"), std::pair(std::string(), LineEditor::Done::line));
}

// Up and Down (or Ctrl-P and Ctrl-N) walk through the lines entered, newest first, and back to the one
// being typed; a line entered twice in a row, or an empty one, is kept once.
TEST(LineEditor, UpAndDownRecallTheLinesEnteredBefore) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"\x1b[A\r", "regs"},
        {"\x1b[A\x1b[A\r", "continue"},
        {"\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r", "break main"},
        {"\x10\x10\x0e\r", "regs"},
        {"dis\x1b[A\x1b[A\x1b[B\x1b[Bas\r", "disas"},
        {"\x1b[A\x01x \r", "x regs"},
        {"\x1bOA\x1bOA\r", "continue"},
    };
    for (const auto& [keys, line] : rows) {
        LineEditor editor;
        for (const char* entered : {"break main\r", "continue\r", "continue\r", "\r", "regs\r"})
            type(editor, entered);
        EXPECT_EQ(type(editor, keys).first, line);
    }
}

TEST(LineEditor, KeepsTheNewestLines) {
    LineEditor editor;
    for (std::size_t i = 0; i <= LineEditor::k_history; ++i)
        type(editor, std::to_string(i) + "\r");
    std::string keys;
    for (std::size_t i = 0; i <= LineEditor::k_history; ++i)
        keys += "\x1b[A";
    EXPECT_EQ(type(editor, keys + "\r").first, "1");
}

// The terminal is shown the prompt and the line with the cursor where it is.
TEST(LineEditor, RedrawsTheLineWithItsCursor) {
    LineEditor editor;
    std::string echo = editor.begin("> ");
    EXPECT_EQ(echo, "> ");
    echo.clear();
    editor.key('x', echo);
    EXPECT_EQ(echo, "\r> x\x1b[K\r\x1b[3C");
    echo.clear();
    for (const char key : std::string("\xc3\xa9"))
        editor.key(key, echo);
    EXPECT_EQ(echo, "\r> x\xc3\xa9\x1b[K\r\x1b[4C");
    echo.clear();
    editor.key('\x01', echo);
    EXPECT_EQ(echo, "\r> x\xc3\xa9\x1b[K\r\x1b[2C");
    echo.clear();
    EXPECT_EQ(editor.key('\r', echo), LineEditor::Done::line);
    EXPECT_EQ(echo, "\r\n");
}

}  // namespace
}  // namespace vantle

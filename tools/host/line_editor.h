#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// A command line typed at a prompt, with the keys of readline's defaults: Left, Right, Home, End,
// Backspace and Delete, Ctrl-A, -E, -B, -F, -D, -H, -K, -U, -W and -L, and Up and Down (or Ctrl-P and
// Ctrl-N) through the lines entered before. It sees bytes and answers with what the terminal is to
// show, so it knows nothing of the terminal itself.
class LineEditor {
  public:
    enum class Done { no, line, cancelled, end };   // Enter; Ctrl-C; Ctrl-D on an empty line
    static constexpr std::size_t k_history = 1000;  // lines kept; the oldest go first

    // A new line after `prompt`; what to show.
    std::string begin(std::string_view prompt);
    // One byte typed; what to show is appended to `echo`. After Done::line, line() holds it.
    Done key(char byte, std::string& echo);
    const std::string& line() const { return line_; }

  private:
    Done control(char byte, std::string& echo);
    void escape_sequence(char final_byte, std::string& echo);
    void recall(std::size_t entry);
    void refresh(std::string& echo) const;
    std::size_t before(std::size_t at) const;  // the character before `at` starts here
    std::size_t after(std::size_t at) const;   // the character at `at` ends here

    std::string prompt_;
    std::string line_;
    std::size_t cursor_ = 0;  // a byte offset into line_, at a character's start
    std::vector<std::string> history_;
    std::size_t recalled_ = 0;  // history_.size() on the line being typed
    std::string draft_;         // the line being typed, while an older one is shown
    std::string escape_;        // an escape sequence so far, with its ESC
};

// Reads one line from standard input after `prompt`: with `editor` where standard input is a terminal
// that takes its keys one at a time, as a line at a time otherwise. Ctrl-C answers Done::cancelled, the
// end of the input or a signal Done::end.
LineEditor::Done read_prompted_line(LineEditor& editor, std::string_view prompt, std::string& line);

// Whether standard input is a terminal, where a person types.
bool input_is_terminal();

}  // namespace vantle

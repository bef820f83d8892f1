/*
 * Turns typed bytes into edits of one line and into the terminal text that redraws it. Each byte
 * extends a pending escape sequence, goes to control, or is inserted at the cursor. Arrow and
 * Home/End sequences are passed on to control as their Ctrl equivalents, so both share one
 * implementation. begin has to run before the keys of each new line; it resets everything but the
 * history. Outside Windows, read_prompted_line drives this loop with the terminal in raw mode; on
 * Windows the editor goes unused.
 */
#include "host/line_editor.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace vantle {

namespace {

// In UTF-8 every byte after a character's first has the top bits 10: for C3 A9, C3 & C0 is C0 but
// A9 & C0 is 80.
bool continues_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Columns on the screen: one per character.
std::size_t columns(std::string_view text) {
    std::size_t n = 0;
    for (const char byte : text)
        n += continues_character(byte) ? 0 : 1;
    return n;
}

// Ctrl clears a letter's upper bits: 'C' is 0x43, so Ctrl-C is 3. Being constexpr, it can stand in
// a case label.
constexpr char k_ctrl(char letter) {
    return static_cast<char>(letter & 0x1F);
}
constexpr char k_escape = 0x1B;
constexpr char k_delete = 0x7F;

}  // namespace

std::string LineEditor::begin(std::string_view prompt) {
    prompt_ = prompt;
    line_.clear();
    cursor_ = 0;
    // One past the last entry stands for the new line: with 3 entries, 0 to 2 are old lines and 3
    // is the draft.
    recalled_ = history_.size();
    draft_.clear();
    escape_.clear();
    return prompt_;
}

LineEditor::Done LineEditor::key(char byte, std::string& echo) {
    if (!escape_.empty()) {
        escape_ += byte;
        // ESC [ or ESC O, then parameters, then a final byte from '@' to '~'.
        if (escape_.size() == 2) {
            // An ESC followed by anything else is dropped together with that byte.
            if (byte != '[' && byte != 'O') escape_.clear();
        } else if (byte >= '@' && byte <= '~') {
            // The sequence is cleared only afterwards, because escape_sequence reads its
            // parameters from escape_.
            escape_sequence(byte, echo);
            escape_.clear();
        } else if (escape_.size() > 16) {
            escape_.clear();
        }
        return Done::no;
    }
    if (byte == k_escape) {
        escape_ = byte;
        return Done::no;
    }
    // Without the cast, a signed char would make UTF-8 bytes negative and send them to control.
    if (byte == k_delete || (static_cast<unsigned char>(byte) < 0x20)) return control(byte, echo);
    line_.insert(cursor_, 1, byte);
    ++cursor_;
    // A character of several bytes shows once it is whole: its first byte says how many it has.
    const std::size_t start = before(cursor_);
    const auto lead = static_cast<unsigned char>(line_[start]);
    // For E2 82 AC the lead byte gives 3, so the first two bytes draw nothing and the third
    // redraws the line.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (cursor_ - start >= length) refresh(echo);
    return Done::no;
}

// A case that breaks is followed by a redraw; one that returns has ended the line or changed
// nothing.
LineEditor::Done LineEditor::control(char byte, std::string& echo) {
    switch (byte) {
        case '\r':
        case '\n':
            echo += "\r\n";
            // Empty lines and a repeat of the newest entry are not stored. line_ itself stays, for
            // the caller to read.
            if (!line_.empty() && (history_.empty() || history_.back() != line_)) {
                if (history_.size() == k_history) history_.erase(history_.begin());
                history_.push_back(line_);
            }
            return Done::line;
        case k_ctrl('C'):
            echo += "^C\r\n";
            line_.clear();
            return Done::cancelled;
        case k_ctrl('D'):
            if (line_.empty()) {
                echo += "\r\n";
                return Done::end;
            }
            // At the end of the line after(cursor_) equals cursor_, so nothing is erased.
            line_.erase(cursor_, after(cursor_) - cursor_);
            break;
        case k_ctrl('H'):
        case k_delete: {
            if (cursor_ == 0) return Done::no;
            const std::size_t start = before(cursor_);
            line_.erase(start, cursor_ - start);
            cursor_ = start;
            break;
        }
        case k_ctrl('A'): cursor_ = 0; break;
        case k_ctrl('E'): cursor_ = line_.size(); break;
        case k_ctrl('B'): cursor_ = before(cursor_); break;
        case k_ctrl('F'): cursor_ = after(cursor_); break;
        case k_ctrl('K'): line_.erase(cursor_); break;
        case k_ctrl('U'):
            line_.erase(0, cursor_);
            cursor_ = 0;
            break;
        case k_ctrl('W'): {
            // Takes the spaces before the cursor, then the word before them: in "run main  " start
            // goes from 10 to 8 to 4, leaving "run ".
            std::size_t start = cursor_;
            while (start > 0 && line_[start - 1] == ' ')
                --start;
            while (start > 0 && line_[start - 1] != ' ')
                --start;
            line_.erase(start, cursor_ - start);
            cursor_ = start;
            break;
        }
        case k_ctrl('L'): echo += "\x1b[H\x1b[2J"; break;
        case k_ctrl('P'):
            if (recalled_ > 0) recall(recalled_ - 1);
            break;
        case k_ctrl('N'):
            if (recalled_ < history_.size()) recall(recalled_ + 1);
            break;
        // Other control bytes, Tab among them, are ignored, so line_ never holds one.
        default: return Done::no;
    }
    refresh(echo);
    return Done::no;
}

void LineEditor::escape_sequence(char final_byte, std::string& echo) {
    // Drops ESC, the second byte and the final byte: ESC [ 3 ~ leaves "3". The sequence has at
    // least three bytes here, so the length cannot underflow.
    const std::string_view parameters = std::string_view(escape_).substr(2, escape_.size() - 3);
    switch (final_byte) {
        case 'A': control(k_ctrl('P'), echo); return;
        case 'B': control(k_ctrl('N'), echo); return;
        case 'C': control(k_ctrl('F'), echo); return;
        case 'D': control(k_ctrl('B'), echo); return;
        case 'H': control(k_ctrl('A'), echo); return;
        case 'F': control(k_ctrl('E'), echo); return;
        case '~':
            // The keypad's Home, End and Delete, as terminals number them.
            if (parameters == "1" || parameters == "7") control(k_ctrl('A'), echo);
            if (parameters == "4" || parameters == "8") control(k_ctrl('E'), echo);
            // Not passed on as Ctrl-D, which would end the input on an empty line.
            if (parameters == "3" && cursor_ < line_.size()) {
                line_.erase(cursor_, after(cursor_) - cursor_);
                refresh(echo);
            }
            return;
        default: return;
    }
}

void LineEditor::recall(std::size_t entry) {
    // Saved only on leaving the new line, so stepping between older entries keeps the draft. Edits
    // to a recalled entry change a copy and are lost on the next step.
    if (recalled_ == history_.size()) draft_ = line_;
    recalled_ = entry;
    line_ = entry == history_.size() ? draft_ : history_[entry];
    cursor_ = line_.size();
}

void LineEditor::refresh(std::string& echo) const {
    echo += '\r';
    echo += prompt_;
    echo += line_;
    // Erasing to the end of the row removes what a longer earlier line left there.
    echo += "\x1b[K\r";
    const std::size_t column = columns(prompt_) + columns(std::string_view(line_).substr(0, cursor_));
    // Prompt "> " and "abc" with the cursor at 1 give column 3. Zero is skipped because terminals
    // take a count of 0 as 1.
    if (column > 0) echo += "\x1b[" + std::to_string(column) + "C";
}

// With bytes 61 C3 A9, before(3) steps back over A9 and returns 1; after(1) returns 3.
std::size_t LineEditor::before(std::size_t at) const {
    if (at == 0) return 0;
    --at;
    while (at > 0 && continues_character(line_[at]))
        --at;
    return at;
}

std::size_t LineEditor::after(std::size_t at) const {
    if (at >= line_.size()) return line_.size();
    ++at;
    while (at < line_.size() && continues_character(line_[at]))
        ++at;
    return at;
}

#ifdef _WIN32

bool input_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

// The console edits a line itself, with its own history, and hands it over whole.
LineEditor::Done read_prompted_line(LineEditor&, std::string_view prompt, std::string& line) {
    if (input_is_terminal()) {
        std::fwrite(prompt.data(), 1, prompt.size(), stdout);
        std::fflush(stdout);
    }
    return std::getline(std::cin, line) ? LineEditor::Done::line : LineEditor::Done::end;
}

#else

bool input_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

namespace {

// The terminal hands over each key as it is typed, echoes nothing itself, and sends Ctrl-C as a byte,
// while alive; it is put back as it was afterwards. Keys typed ahead are kept, both ways.
class RawTerminal {
  public:
    RawTerminal() : raw_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (!raw_) return;
        termios raw = saved_;
        // With ICRNL off Enter arrives as a carriage return, and with ISTRIP off UTF-8 bytes keep
        // their top bit.
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | BRKINT | ISTRIP | INPCK);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0;
    }
    ~RawTerminal() {
        if (raw_) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    bool raw() const { return raw_; }

  private:
    // Has to stay declared before raw_: raw_'s initializer fills it through tcgetattr, and a later
    // initialization would wipe that.
    termios saved_{};
    bool raw_;
};

void show(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

LineEditor::Done read_prompted_line(LineEditor& editor, std::string_view prompt, std::string& line) {
    if (!input_is_terminal())
        return std::getline(std::cin, line) ? LineEditor::Done::line : LineEditor::Done::end;
    // Lives until the function returns, so each return below restores the terminal.
    const RawTerminal terminal;
    if (!terminal.raw()) {
        show(std::string(prompt));
        return std::getline(std::cin, line) ? LineEditor::Done::line : LineEditor::Done::end;
    }
    show(editor.begin(prompt));
    while (true) {
        char byte = 0;
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        // A signal ends the wait, and the line: the caller looks at why.
        if (n <= 0) {
            show("\r\n");
            return LineEditor::Done::end;
        }
        std::string echo;
        const LineEditor::Done done = editor.key(byte, echo);
        show(echo);
        if (done != LineEditor::Done::no) {
            line = editor.line();
            return done;
        }
    }
}

#endif

}  // namespace vantle

/*
 * Runs the assembler from its command line: arguments become Options, the source files are joined
 * into one text, and that text is assembled and written out raw or as a PFI image, with a label
 * map and a listing on request. Because the assembler sees a single text, JoinedSource keeps where
 * each file begins, and both error messages and the listing go through it to get back to a file
 * and line. Problems travel as exceptions to run_asm_command, which turns them into a message and
 * an exit status: 2 for wrong usage, 1 for other failures, 0 for success.
 */
#include "asm/asm_command.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "diag/text_format.h"

namespace vantle {

namespace {

// The usage text repeats this value by hand, so change both together.
constexpr uint32_t k_default_origin = 0xC00100;

constexpr std::string_view k_usage =
    "usage: vantle-asm [options] SOURCE... -o OUT\n"
    "  SOURCE...          assembled as one program, in the order given\n"
    "  --raw              write the program's bytes alone instead of a PFI image\n"
    "  --map FILE         write each label's address, one 'ADDRESS LABEL' line each, by address\n"
    "  --listing FILE     write each line's address, bytes and source\n"
    "  --origin ADDR      address of the first byte (default 0xC00100)\n"
    "  --entry ADDR|LABEL reset vector (default: label entry, else start, else the origin)\n"
    "  --flash-size N     flash bytes in the image (default 0x80000)\n"
    "  --hard-ver N       SYSTEMINFO.hard_ver (default 0)\n"
    "  --bios-ver N       SYSTEMINFO.bios_ver (default 0)\n"
    "  --sys-clock HZ     SYSTEMINFO.sys_clock (default 24000000)\n"
    "  --sram-start ADDR  SYSTEMINFO.sram_start (default 0x100000)\n"
    "  --sram-end ADDR    SYSTEMINFO.sram_end (default 0x140000)\n";

// The views point into the caller's arguments, whose characters must outlive this struct.
struct Options {
    std::vector<std::string_view> sources;
    std::string_view output;
    bool raw = false;
    uint32_t origin = k_default_origin;
    // Kept as text because a label has no address until the program is assembled; entry_address
    // resolves it then.
    std::string_view entry;
    std::string_view map;
    std::string_view listing;
    PfiLayout layout;
};

// A type of its own, so that run_asm_command can answer a wrong command line with the usage text
// and status 2. It is still a runtime_error: thrown after option parsing, as by a bad number for
// the entry, it counts as an ordinary failure with status 1.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decimal or 0x-hexadecimal number no larger than `max`.
uint32_t parse_number(std::string_view option, std::string_view text, uint32_t max) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = hex ? text.substr(2) : text;
    // Wider than the result, so that 0x100000000 arrives whole and fails the comparison with max
    // instead of wrapping to 0.
    uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // Each test catches something different: a bare 0x has no digits, a number beyond 64 bits sets
    // error, 12k stops before the end, and a number that parses may still exceed max.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > max) {
        throw UsageError(format("bad value '{}' for {}", text, option));
    }
    return static_cast<uint32_t>(value);
}

Options parse_options(const std::vector<std::string_view>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--raw") {
            options.raw = true;
            continue;
        }
        // A lone dash counts as a source path, not as an option.
        if (!arg.starts_with("-") || arg == "-") {
            options.sources.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(format("{} needs a value", arg));
        // Steps over the value, so the loop does not read it as the next argument. When an option
        // is repeated, the last value wins.
        const std::string_view value = args[++i];
        if (arg == "-o") {
            options.output = value;
        } else if (arg == "--map") {
            options.map = value;
        } else if (arg == "--listing") {
            options.listing = value;
        } else if (arg == "--origin") {
            options.origin = parse_number(arg, value, 0xFFFFFFFF);
        } else if (arg == "--entry") {
            options.entry = value;
        } else if (arg == "--flash-size") {
            options.layout.flash_size = parse_number(arg, value, 0xFFFFFFFF);
        } else if (arg == "--hard-ver") {
            options.layout.hard_ver = static_cast<uint16_t>(parse_number(arg, value, 0xFFFF));
        } else if (arg == "--bios-ver") {
            options.layout.bios_ver = static_cast<uint16_t>(parse_number(arg, value, 0xFFFF));
        } else if (arg == "--sys-clock") {
            options.layout.sys_clock = parse_number(arg, value, 0xFFFFFFFF);
        } else if (arg == "--sram-start") {
            options.layout.sram_start = parse_number(arg, value, 0xFFFFFFFF);
        } else if (arg == "--sram-end") {
            options.layout.sram_end = parse_number(arg, value, 0xFFFFFFFF);
        } else {
            throw UsageError(format("unknown option '{}'", arg));
        }
        // This matters for the options kept as text. Later code takes an empty map, listing or
        // entry as not given, so an empty argument would otherwise be dropped without a word. The
        // numeric options have already refused it in parse_number.
        if (value.empty()) throw UsageError(format("{} needs a value, not an empty one", arg));
    }
    if (options.sources.empty()) throw UsageError("no source file");
    if (options.output.empty()) throw UsageError("no output file (-o OUT)");
    return options;
}

// The sources one after another, each ending in a newline so that no line runs on into the next file. A
// carriage return alone ends a line, as in a file saved with old Mac OS line ends; CRLF stays as it is.
struct JoinedSource {
    struct File {
        std::string_view path;
        uint32_t first_line;  // where its line 1 sits in `text`
    };
    std::string text;
    std::vector<File> files;

    // The file holding line `line` of `text`, and that line's number in the file.
    std::pair<std::string_view, uint32_t> locate(uint32_t line) const {
        auto file = files.begin();
        for (auto next = file + 1; next != files.end() && next->first_line <= line; ++next)
            file = next;
        return {file->path, line - file->first_line + 1};
    }
};

JoinedSource join_sources(const std::vector<std::string_view>& paths) {
    JoinedSource joined;
    uint32_t next_line = 1;
    for (const std::string_view path : paths) {
        std::error_code error;
        // Asked first because opening a directory as a stream can succeed on some systems and then
        // read as empty. With an error code passed in, a path that does not exist gives false
        // instead of throwing, and the open below reports it.
        if (std::filesystem::is_directory(path, error))
            throw std::runtime_error(format("cannot read '{}': it is a directory", path));
        std::ifstream in{std::string(path), std::ios::binary};
        if (!in) throw std::runtime_error(format("cannot read '{}'", path));
        joined.files.push_back({path, next_line});
        const std::size_t start = joined.text.size();
        joined.text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (std::size_t at = joined.text.find('\r', start); at != std::string::npos;
             at = joined.text.find('\r', at + 1)) {
            // Only a carriage return with no newline behind it is changed: "a\rb\r\n" becomes
            // "a\nb\r\n", two lines. The search starts at this file's own text, since the files
            // before it are already done.
            if (at + 1 == joined.text.size() || joined.text[at + 1] != '\n') joined.text[at] = '\n';
        }
        if (joined.text.size() > start && joined.text.back() != '\n') joined.text += '\n';
        // Counted after the line ends are settled, so that converted and added newlines are
        // included. Counting earlier would shift the line numbers of the files that follow.
        next_line += static_cast<uint32_t>(std::count(joined.text.begin() + start, joined.text.end(), '\n'));
    }
    return joined;
}

// A path that names a directory cannot be written, and says so.
void refuse_directory(std::string_view path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error(format("cannot write '{}': it is a directory", path));
}

void write_text(std::string_view path, const std::string& text) {
    refuse_directory(path);
    std::ofstream file{std::string(path), std::ios::binary | std::ios::trunc};
    file << text;
    // Flushing here brings out errors that the destructor would swallow, such as a full disk. A
    // failed open leaves the stream in a failed state, so this one test covers it too.
    if (!file.flush()) throw std::runtime_error(format("cannot write '{}'", path));
}

// "0x00C00100 main", by address, then by name.
std::string map_text(const AsmProgram& program) {
    // A list of pairs rather than a map keyed by address, because several labels may share one
    // address and each needs its line.
    std::vector<std::pair<uint32_t, std::string_view>> labels;
    for (const auto& [name, address] : program.labels)
        labels.emplace_back(address, name);
    std::sort(labels.begin(), labels.end());
    std::string text;
    for (const auto& [address, name] : labels)
        text += format("0x{:08X} {}\n", address, name);
    return text;
}

// "0x00C00100  9C00 6C01         demo.s:12  ld.w %r1, 0": the address, the first bytes as little-endian
// halfwords (single bytes where a line's size is odd, "..." past eight bytes), the file and line, the
// source text.
std::string listing_text(const AsmProgram& program, const JoinedSource& source) {
    // The empty first entry makes the index equal the line number, which starts at 1.
    std::vector<std::string_view> lines{""};
    for (std::size_t start = 0; start < source.text.size();) {
        // A newline is found each time because join_sources ends each non-empty file with one.
        // Without that, end would be npos, start would wrap to 0 and the loop would not finish.
        const std::size_t end = source.text.find('\n', start);
        std::string_view line = std::string_view(source.text).substr(start, end - start);
        // A source written with CRLF line ends lists like any other.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    std::string text;
    for (const AsmLine& at : program.lines) {
        // Line addresses are absolute while the byte array starts at the origin.
        const uint8_t* bytes = program.bytes.data() + (at.address - program.origin);
        const uint32_t shown = std::min<uint32_t>(at.size, 8);
        std::string words;
        // An even size is shown in pairs, and since shown is then even as well, bytes[i + 1] stays
        // within the line. Three bytes 41 42 43 are printed singly; 64 bytes give four halfwords
        // and the dots.
        for (uint32_t i = 0; i < shown; i += (at.size % 2 == 0 ? 2 : 1)) {
            words += at.size % 2 == 0 ? format("{:04X} ", bytes[i] | bytes[i + 1] << 8)
                                      : format("{:02X} ", bytes[i]);
        }
        if (at.size > shown) words += "...";
        // Pads to the column but never cuts. Four halfwords and the dots take 23 characters and
        // get one space; nine bytes give eight single ones and the dots, 27 characters, which stay
        // whole.
        words.resize(std::max<std::size_t>(words.size(), 24), ' ');
        const auto [path, line] = source.locate(at.line);
        const std::string_view code = lines[at.line];
        text += format("0x{:08X}  {} {}:{}  {}\n", at.address, words, path, line,
                       code.substr(code.find_first_not_of(" \t")));
    }
    return text;
}

// Labels are tried before numbers. An empty result means no entry was asked for and leaves the
// choice of reset vector to build_pfi.
std::optional<uint32_t> entry_address(std::string_view entry, const AsmProgram& program) {
    if (entry.empty()) return std::nullopt;
    if (const auto found = program.labels.find(entry); found != program.labels.end()) return found->second;
    if (entry[0] >= '0' && entry[0] <= '9') return parse_number("--entry", entry, 0xFFFFFFFF);
    throw std::runtime_error(format("no label '{}' for --entry", entry));
}

}  // namespace

// Help goes to out with status 0, but only when it is the sole argument; usage errors print the
// same text to err.
int run_asm_command(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        out << k_usage;
        return 0;
    }
    Options options;
    try {
        options = parse_options(args);
    } catch (const UsageError& e) {
        err << format("vantle-asm: {}\n", e.what()) << k_usage;
        return 2;
    }
    try {
        const JoinedSource source = join_sources(options.sources);
        AsmProgram program;
        // Caught in here, where source is still in scope, because the error's line counts through
        // the joined text and must be turned back into a file and line.
        try {
            program = assemble(source.text, options.origin);
        } catch (const AsmError& e) {
            const auto [path, line] = source.locate(e.line());
            // As compilers write it, which editors' error lists read.
            err << format("{}:{}:{}: {}\n", path, line, e.column(), e.problem());
            return 1;
        }
        std::vector<uint8_t> bytes = program.bytes;
        // A raw output uses neither the entry nor the layout options. For an image both steps run
        // before any file is written, so an unknown entry label leaves existing outputs untouched.
        if (!options.raw) {
            options.layout.entry = entry_address(options.entry, program);
            bytes = build_pfi(program, options.layout);
        }
        if (!options.map.empty()) write_text(options.map, map_text(program));
        if (!options.listing.empty()) write_text(options.listing, listing_text(program, source));
        // The program itself is written last, so a map or listing that cannot be written stops the
        // run before the old output is truncated.
        refuse_directory(options.output);
        std::ofstream file{std::string(options.output), std::ios::binary | std::ios::trunc};
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) throw std::runtime_error(format("cannot write '{}'", options.output));
    } catch (const std::exception& e) {
        err << format("vantle-asm: {}\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace vantle

/*
 * Reads the command line from left to right into SoakOptions, where a repeated option overwrites
 * its earlier value, and throws at the first mistake.
 */
#include "soak_options.h"

#include <stdexcept>
#include <string_view>

#include "host/command_line.h"

namespace vantle {

SoakOptions parse_soak_options(int argc, const char* const* argv) {
    SoakOptions options;
    bool cycles_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help returns at once, ahead of the check for --cycles, so it works alone; a mistake to
        // its left still throws first.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        // The name is checked before its value is fetched, so a misspelt last option is reported
        // as unknown rather than as missing a value.
        if (arg != "--cycles" && arg != "--core" && arg != "--demo" && arg != "--seed")
            throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        if (arg == "--cycles") {
            if (!parse_count(value, options.cycles) || options.cycles == 0) {
                throw std::invalid_argument("--cycles needs a whole number above 0 (got '" +
                                            std::string(value) + "')");
            }
            cycles_given = true;
        } else if (arg == "--seed") {
            if (!parse_count(value, options.seed))
                throw std::invalid_argument("--seed needs a whole number (got '" + std::string(value) + "')");
        } else if (arg == "--core") {
            options.core = value;
        } else {
            options.demo = value;
        }
    }
    if (!cycles_given) throw std::invalid_argument("--cycles N is required");
    return options;
}

}  // namespace vantle

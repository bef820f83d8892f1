/*
 * Reads the soak's command line into SoakOptions and refuses one that leaves out --cycles.
 */
#include "soak_options.h"

#include <stdexcept>

#include "host/command_line.h"

namespace vantle {

SoakOptions parse_soak_options(int argc, const char* const* argv) {
    SoakOptions options;
    OptionParser parser;
    parser.count("--cycles", options.cycles, true);
    parser.text("--core", options.core);
    parser.text("--demo", options.demo);
    parser.count("--seed", options.seed, false);
    parser.flag("--verbose", options.verbose);
    options.help = parser.parse(argc, argv);
    // Help lifts the demand for --cycles, so a line asking for nothing else passes.
    if (!options.help && !parser.given("--cycles")) throw std::invalid_argument("--cycles N is required");
    return options;
}

}  // namespace vantle

/*
 * Forwards the words after argv[0] to the assembler command and returns its status.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "asm/asm_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return vantle::run_asm_command(args, std::cout, std::cerr);
}

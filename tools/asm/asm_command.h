#pragma once

#include <ostream>
#include <string_view>
#include <vector>

namespace vantle {

// The `vantle-asm` command: `vantle-asm [options] SOURCE... -o OUT`, with `args` not holding the program
// name. The sources are assembled as one program, in the order given. Writes a PFI image, or with
// `--raw` the program's bytes alone. Usage goes to `out`, errors to `err` as "vantle-asm: ..." lines; a
// source error names its file and its line there. Returns the exit status: 0, 1 for a failed run, 2 for
// bad usage.
int run_asm_command(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err);

}  // namespace vantle

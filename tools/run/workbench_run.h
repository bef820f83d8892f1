#pragma once

#include "run_options.h"

namespace vantle {

// vantle-run with the workbench's options: the machine itself, watched by the workbench's probe, with
// the test runner's stops, hashes and exit statuses. The summary line goes to standard error, leaving
// standard output to the guest's --print-at bytes.
int run_on_machine(const RunOptions& options);

}  // namespace vantle

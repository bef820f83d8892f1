#pragma once

namespace vantle {

// Ctrl-C (SIGINT) and SIGTERM ask a tool to stop rather than end it at once: the tool ends its run
// after the frame under way, writes its save and its other files, and exits with 128 plus the signal's
// number. A second such signal ends the tool at once.
void catch_stop_signals();
// The signal that asked the tool to stop; 0 while none has.
int stop_signal();
// The exit status of a tool that stopped on `signal`.
inline int stop_status(int signal) {
    return 128 + signal;
}

}  // namespace vantle

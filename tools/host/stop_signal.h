#pragma once

namespace vantle {

// Ctrl-C (SIGINT) and SIGTERM ask a tool to stop rather than end it at once: the tool ends its run
// after the frame under way, writes its save and its other files, and exits with 128 plus the signal's
// number. A second such signal ends the tool at once.
void catch_stop_signals();
// The signal that asked the tool to stop; 0 while none has.
int stop_signal();
// The exit status of a tool that stopped on `signal`.
constexpr int stop_status(int signal) {
    return 128 + signal;
}

// For a tool that runs a guest on command, as the monitor does: Ctrl-C breaks into the guest instead,
// as often as it is pressed, and SIGTERM stops the tool as catch_stop_signals says.
void catch_break_in();
// Whether Ctrl-C was pressed since the last call, which forgets it.
bool take_break_in();
// Whether Ctrl-C was pressed and not yet taken.
bool break_in_pending();

}  // namespace vantle

#include "host/stop_signal.h"

#include <csignal>

namespace vantle {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// Windows puts the default handler back before it calls this one, as SA_RESETHAND does elsewhere.
void note_signal(int signal) {
    g_signal = signal;
}

}  // namespace

void catch_stop_signals() {
#ifdef _WIN32
    std::signal(SIGINT, note_signal);
    std::signal(SIGTERM, note_signal);
#else
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read from the terminal returns, so that the monitor sees the stop at its prompt.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int stop_signal() {
    return g_signal;
}

}  // namespace vantle

#include "host/stop_signal.h"

#include <csignal>

namespace vantle {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_break_in = 0;

// Windows puts the default handler back before it calls this one, as SA_RESETHAND does elsewhere.
void note_signal(int signal) {
    g_signal = signal;
}

void note_break_in(int) {
    g_break_in = 1;
#ifdef _WIN32
    std::signal(SIGINT, note_break_in);
#endif
}

// No SA_RESTART: a read from the terminal returns, so that the monitor sees the stop at its prompt.
void catch_signal(int signal, void (*handler)(int), bool once) {
#ifdef _WIN32
    static_cast<void>(once);
    std::signal(signal, handler);
#else
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = once ? SA_RESETHAND : 0;
    sigaction(signal, &action, nullptr);
#endif
}

}  // namespace

void catch_stop_signals() {
    catch_signal(SIGINT, note_signal, true);
    catch_signal(SIGTERM, note_signal, true);
}

int stop_signal() {
    return g_signal;
}

void catch_break_in() {
    catch_signal(SIGINT, note_break_in, false);
    catch_signal(SIGTERM, note_signal, true);
}

bool take_break_in() {
    if (g_break_in == 0) return false;
    g_break_in = 0;
    return true;
}

bool break_in_pending() {
    return g_break_in != 0;
}

}  // namespace vantle

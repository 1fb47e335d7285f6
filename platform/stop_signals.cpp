/*
 * Turns a first SIGINT or SIGTERM into a flag the program polls; catch_stop_signals installs the
 * handler for both signals.
 */
#include "platform/stop_signals.h"

namespace zelkar {

volatile std::sig_atomic_t stop_requested = 0;

namespace {

extern "C" void on_stop_signal(int signal_number) {
    // If the flag is still set, the default action is restored and the signal re-raised, so the
    // process ends as if uncaught.
    if (stop_requested != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);  // delivered as soon as this handler returns
        return;
    }
    stop_requested = 1;
}

}  // namespace

void catch_stop_signal(int signal_number, bool restart_calls) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, interrupted blocking calls fail with EINTR.
    action.sa_flags = restart_calls ? SA_RESTART : 0;
    sigaction(signal_number, &action, nullptr);
}

void catch_stop_signals(bool restart_calls) {
    catch_stop_signal(SIGINT, restart_calls);
    catch_stop_signal(SIGTERM, restart_calls);
}

}  // namespace zelkar

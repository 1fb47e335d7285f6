#include "ports/system/stop_signals.h"

#include "ports/system/box_process.h"

#include <csignal>

namespace zelkar {

namespace {

extern "C" void on_stop_signal(int signal_number) {
    if (stop_requested()) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);  // delivered as soon as this handler returns
        return;
    }
    request_stop();
    end_shown_box();  // a box SDL waits for would keep the request from being seen
}

}  // namespace

void catch_stop_signals(bool restart_calls) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart_calls ? SA_RESTART : 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal went away: stop as asked to
}

}  // namespace zelkar

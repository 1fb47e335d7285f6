// The one stop request the handlers of stop_signals set and the program takes.
#include <csignal>

#include "ports/system/stop_signals.h"

namespace zelkar {

namespace {

// The only kind of object a signal handler may set.
volatile std::sig_atomic_t stop_flag = 0;

}  // namespace

bool stop_requested() { return stop_flag != 0; }

void request_stop() { stop_flag = 1; }

bool take_stop_request() {
    if (stop_flag == 0) return false;
    stop_flag = 0;
    return true;
}

}  // namespace zelkar

// Ctrl+C, SIGTERM and SIGHUP as a request to stop the orderly way.
#pragma once

#include <csignal>

namespace zelkar {

// Set by SIGINT, SIGTERM or SIGHUP; whoever acts on the request clears it. A second
// signal that finds it still set ends the program at once, the way it would
// have without a handler: a program stuck where it cannot look at the flag
// (a modal box, a pipe nobody reads) can always be stopped.
extern volatile std::sig_atomic_t stop_requested;

// Installs the handler for SIGINT, SIGTERM and SIGHUP; a message box being
// shown (box_process.h) is closed by the first. With `restart_calls`, system
// calls the signal interrupts carry on; without, they fail with EINTR so a
// blocked write can notice the request.
void catch_stop_signals(bool restart_calls);

}  // namespace zelkar

// Ctrl+C, SIGTERM and SIGHUP as a request to stop the orderly way.
#pragma once

namespace zelkar {

// The request to stop, made by SIGINT, SIGTERM or SIGHUP; whoever acts on it
// takes it. A second signal that finds it still there ends the program at
// once, the way it would have without a handler: a program stuck where it
// cannot look (a modal box, a pipe nobody reads) can always be stopped.
// Each of these is safe in a signal handler.
bool stop_requested();
void request_stop();
// True if a request came since the last take; the request is gone after it.
bool take_stop_request();

// Installs the handler for SIGINT, SIGTERM and SIGHUP; a message box being
// shown (box_process.h) is closed by the first. With `restart_calls`, system
// calls the signal interrupts carry on; without, they fail with EINTR so a
// blocked write can notice the request.
void catch_stop_signals(bool restart_calls);

}  // namespace zelkar

// Windows: Ctrl+C, Ctrl+Break and closing the console window, through the
// console control handler, as the stop request of stop_signals.h; the first
// closes a message box being shown.
#include <windows.h>

#include "ports/system/box_process.h"
#include "ports/system/stop_signals.h"

namespace zelkar {

namespace {

// The system calls this on a thread of its own, one call for each event.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // A second one that finds the request still set goes on to the
            // default handler, which ends the program at once.
            if (stop_requested()) return FALSE;
            request_stop();
            end_shown_box();  // a box keeps the request from being seen
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The console closes: the system ends the program as soon as this
            // returns, or some seconds after. Waiting here gives the program the
            // time to end the orderly way; its exit ends this thread too.
            request_stop();
            end_shown_box();
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// Windows has no interrupted calls to restart; `restart_calls` changes nothing.
void catch_stop_signals(bool /*restart_calls*/) { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace zelkar

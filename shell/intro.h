// Start-up, the main window, the message loop and the one shutdown path.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zelkar {

// Program-wide state of the shell: all zero at program start, alive for the whole run.
struct ShellState {
    bool main_window = false;        // the full-screen main window exists
    std::int32_t start_declined = 0;  // 1 once the start prompt was left with "I hate it"
    bool sound_started = false;      // an output was chosen, so the sound library needs closing
    Song* song = nullptr;            // the loaded music module
    bool display_device = false;     // the display is opened
    bool primary_surface = false;    // the flip chain (with its back buffer) exists
    bool display_palette = false;    // the display palette exists
    std::int32_t app_active = 0;     // non-zero while the application is the active one
    bool close_posted = false;       // a close request waits in the queue
    bool quit_posted = false;        // the shutdown has run; the loop ends with `exit_code`
    int exit_code = 0;               // 1 once a failure was reported
};
extern ShellState shell;

// Messages the main window handles.
enum class WindowMessage { destroy, activate_app, key_down, close };

// Brings the show up on `platform`, runs it and returns the process exit status.
int intro_main(Platform& platform);

// The main window's handling: `destroy` runs the shutdown, `activate_app` records
// `app_active` (param non-zero while active), `key_down` with Escape or F12
// (param is the key) posts a close, and `close` destroys the window.
void main_window_proc(WindowMessage message, int param);
// Handles the start prompt's answer: "I hate it" sets `start_declined`.
void start_dialog_proc(int command);
// Chooses the sound output (falling back towards silent), starts the mixer at
// 44100 Hz or else 22000 Hz and loads the module; false after it has reported a failure.
bool init_sound();
// Reports a fatal error in a box captioned "example" and ends the run.
void show_failure(const char* text);
// Queues a close request for the main window, as the end of the song does.
void post_close();
// True while the display objects exist; nothing touches them otherwise.
bool display_ready();

// Back to the state at program start (for tests that run the show more than once).
void reset_shell();

}  // namespace zelkar

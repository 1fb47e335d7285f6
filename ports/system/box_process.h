// SDL shows its message boxes from a child process it forks, and waits for
// that process through any signal. These guards make such a box behave as a
// part of the program: it dies with the program, whatever ends it, and a stop
// signal while it is up closes it at once.
#pragma once

namespace zelkar {

// Arranges, once and before any box, that a process forked while a box is
// being shown dies with the program (PR_SET_PDEATHSIG) and takes the default
// action on SIGINT, SIGTERM and SIGHUP. Forks at other times are left alone.
void guard_box_processes();

// Marks the time a box is being shown. While a stop is asked for
// (stop_signals.h: one that nobody has taken yet, also one that came just
// before) the box closes as soon as it is forked.
class ShownBox {
public:
    ShownBox();
    ~ShownBox();
    ShownBox(const ShownBox&) = delete;
    ShownBox& operator=(const ShownBox&) = delete;
};

// Closes the box being shown, if any: its process is killed, and SDL's wait
// for it ends with an error. Safe in a signal handler.
void end_shown_box();

}  // namespace zelkar

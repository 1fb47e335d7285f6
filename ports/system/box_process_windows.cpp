// Windows: SDL shows its message boxes as dialogs of the thread that asks, in
// this process; they die with it by themselves. A stop request (Ctrl+C, the
// console closing) closes the box being shown as its close button would.
#include <windows.h>

#include <atomic>

#include "ports/system/box_process.h"

namespace zelkar {

namespace {

std::atomic<DWORD> box_thread{0};  // the thread showing a box; 0 while none is up

// Dialogs are of the system's dialog class.
BOOL CALLBACK close_dialog(HWND window, LPARAM) {
    char name[16] = {};
    if (GetClassNameA(window, name, sizeof name) > 0 && lstrcmpA(name, "#32770") == 0) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

}  // namespace

void guard_box_processes() {}

// A stop that came before the box's dialog exists is seen by whoever asked
// for the box, once it returns; only the console's second Ctrl+C is faster.
ShownBox::ShownBox() { box_thread.store(GetCurrentThreadId()); }

ShownBox::~ShownBox() { box_thread.store(0); }

// Called on the thread the system starts for a console event.
void end_shown_box() {
    const DWORD thread = box_thread.load();
    if (thread != 0) EnumThreadWindows(thread, close_dialog, 0);
}

}  // namespace zelkar

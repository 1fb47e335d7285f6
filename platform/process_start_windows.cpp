#include <windows.h>

#include <cstdio>

#include "platform/process_start.h"

namespace zelkar {

namespace {

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Into the folder of the program's own file.
void enter_program_folder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return;  // no name, or cut short
    wchar_t* name = path + length;
    while (name > path && name[-1] != L'\\' && name[-1] != L'/') --name;
    if (name == path) return;
    *name = L'\0';
    SetCurrentDirectoryW(path);
}

}  // namespace

void settle_process_start() {
    // Standard error already going somewhere (a file, a pipe, a terminal)
    // stays there; a program started from a console gets that console's.
    const bool has_error_output = valid(GetStdHandle(STD_ERROR_HANDLE));
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        enter_program_folder();
        return;
    }
    if (!has_error_output) {
        std::FILE* console = std::freopen("CONOUT$", "w", stderr);
        (void)console;
    }
}

}  // namespace zelkar

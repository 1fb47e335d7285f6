#include <windows.h>

#include <cstdio>

#include "ports/desktop/process_start.h"

namespace zelkar {

namespace {

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The program's own file name; empty if unknown or cut short.
std::string program_file() {
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

}  // namespace

void settle_process_start() {
    // Output already going somewhere (a file, a pipe, a terminal) stays there;
    // a program started from a console gets that console's for the rest.
    const bool has_output = valid(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool has_error_output = valid(GetStdHandle(STD_ERROR_HANDLE));
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        const std::string folder = program_folder();
        if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
        return;
    }
    if (!has_output) static_cast<void>(std::freopen("CONOUT$", "w", stdout));
    if (!has_error_output) static_cast<void>(std::freopen("CONOUT$", "w", stderr));
}

std::string program_folder() {
    const std::string file = program_file();
    const std::size_t separator = file.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : file.substr(0, separator);
}

}  // namespace zelkar

/*
 * Turns the calling thread's last Windows error into the system's message text, or "error N" when
 * none is found.
 */
#include <windows.h>

#include "windows_error.h"

namespace zelkar::capture {

std::string last_error_text() {
    const DWORD code = GetLastError();
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    // A failed FormatMessageA returns zero length, leaving the string empty so the numeric
    // fallback applies.
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? "error " + std::to_string(code) : result;
}

}  // namespace zelkar::capture

/*
 * Writes one prefixed, newline-ended diagnostic line to standard error per call, but only when
 * ZELKAR_TRACE is set in the environment.
 */
#include "ports/desktop/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zelkar {

bool tracing() {
    // Read once on the first call; an empty value still turns tracing on.
    static const bool on = std::getenv("ZELKAR_TRACE") != nullptr;
    return on;
}

void trace(const char* format, ...) {
    if (!tracing()) return;
    std::va_list args;
    va_start(args, format);
    std::fputs("zelkar: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

}  // namespace zelkar

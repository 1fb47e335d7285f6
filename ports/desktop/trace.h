// Optional diagnostics of the live platform: with ZELKAR_TRACE set in the
// environment, what the platform chose and opened is written to standard
// error, one line each. Without it nothing is written.
#pragma once

namespace zelkar {

bool tracing();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zelkar

// The text of the calling thread's last Windows error, for messages.
#pragma once

#include <string>

namespace zelkar::capture {

// The system's words for GetLastError(), without the closing full stop and
// line break; "error N" where the system has none.
std::string last_error_text();

}  // namespace zelkar::capture

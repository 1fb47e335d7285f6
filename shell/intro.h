// The program: start-up, the start prompt, the message loop and the one
// shutdown path, around the show.
#pragma once

#include "platform/platform.h"

namespace zelkar {

// The module the show plays unless told otherwise, from the working folder.
inline constexpr const char* default_module_file = "zelkar.xm";

// Brings the intro up on `platform` with the module `module_file`, runs it to
// its end and returns the process exit status: 0, or 1 after a reported failure.
int intro_main(Platform& platform, const char* module_file = default_module_file);

}  // namespace zelkar

// The program: start-up, the start prompt, the message loop and the one
// shutdown path, around the show.
#pragma once

#include "platform/platform.h"

namespace zelkar {

// Brings the intro up on `platform`, runs it to its end and returns the
// process exit status: 0, or 1 after a reported failure.
int intro_main(Platform& platform);

}  // namespace zelkar

// The platform of a live show: an SDL2 window, audio device and message
// boxes, with libopenmpt playing the module.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace zelkar {

// The live platform, with SDL's hints and the stop-signal handlers in place.
// Whatever is still open when it goes is closed then.
std::unique_ptr<Platform> make_live_platform();

}  // namespace zelkar

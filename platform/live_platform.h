// The platform of a live show: an SDL2 window, audio device and message
// boxes, with libopenmpt playing the module.
#pragma once

#include "platform/platform.h"

namespace zelkar {

Platform& live_platform();

}  // namespace zelkar

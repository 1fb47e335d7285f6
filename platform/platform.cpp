/*
 * platform() returns whatever install_platform last stored; install one first.
 */
#include "platform/platform.h"

namespace zelkar {

namespace {
Platform* installed = nullptr;
}

void install_platform(Platform& chosen) { installed = &chosen; }

Platform& platform() { return *installed; }

}  // namespace zelkar

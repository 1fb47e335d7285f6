// The soundtrack: a two-minute song in A minor (finale a tone higher) made
// of the composer's own instruments, shaped to the show's four scenes:
// orders 0-10 build up, 11-29 the full groove, 30-45 a change of colour,
// 46-58 the finale, 59 the ending.
#pragma once

#include "xm_writer.h"

namespace composer {

xm::Module compose();

}  // namespace composer

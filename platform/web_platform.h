// The web platform: the show in a browser page, built with emscripten. The
// page (web/page.js) hands each run of the show an object, `Module.page`,
// that does the browser's part: the start prompt's buttons, error lines, key
// and visibility events, the canvas, the audio context and the module bytes.
#pragma once

#include "platform/platform.h"

namespace zelkar {

Platform& web_platform();

// Tells the page that the show has returned with `status`.
void report_show_end(int status);

}  // namespace zelkar

// The web platform: the show in a browser page, built with emscripten. The
// page (ports/web/page.js) hands each run of the show an object, `Module.page`,
// that does the browser's part: the start prompt's buttons, error lines, key
// and visibility events, the canvas, the audio context and the module bytes.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zelkar {

// What the page asked for: the song (its subsong, and whether it plays over
// and over, the show then running until the user ends it, or once, falling
// silent over its last quarter second); and how many milliseconds more (or,
// negative, less) lie between the browser's output and the ears than the
// browser reports, for the pictures to wait for (audio-delay, as the
// command line's --audio-delay).
struct WebSettings {
    SongChoice song;
    int audio_delay_ms = 0;
};

Platform& web_platform(const WebSettings& settings);

// The page's query string as name and value pairs, one a line, each
// "name=value" (a name alone has no '='), decoded by the page.
std::string page_query();

// Tells the page that the show will not start, and why (one line).
void report_refusal(const std::string& reason);

// Tells the page that the show has returned with `status`. The page asks
// (zelkar_web_song_against_the_end) where the song stood then.
void report_show_end(int status);

}  // namespace zelkar

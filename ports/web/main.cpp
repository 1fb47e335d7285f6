// zelkar in a browser page: the show on the web platform. The page's query
// string takes the command line's choices of the song (cues, loop, subsong)
// and of the sound's way to the ears (audio-delay);
// a wrong one is said in one line, and the show does not start. The page
// learns when the show has returned, and how.
#include <string>

#include "base/quoted.h"
#include "ports/web/web_platform.h"
#include "show/cues.h"
#include "show/intro.h"
#include "show/options.h"

namespace {

// How many times each scene is drawn aside before the song starts.
constexpr int warm_up_frames = 12;

// Reads the page's query (name=value lines) into the cues and the settings,
// as the command line reads --cues, --loop, --subsong and --audio-delay;
// false with a one-line reason.
bool read_query(const std::string& query, zelkar::CueRequest& cues, zelkar::WebSettings& settings,
                std::string& error) {
    std::size_t from = 0;
    while (from < query.size()) {
        std::size_t end = query.find('\n', from);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(from, end - from);
        from = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const bool has_value = equals != std::string::npos;
        const std::string value = has_value ? pair.substr(equals + 1) : std::string();
        if (name == "cues") {
            if (!zelkar::parse_cues(value, cues.cues, error)) return false;
            cues.by_hand = true;
        } else if (name == "loop") {
            if (!value.empty()) {
                error = "--loop takes no value, not " + zelkar::quoted_name(value);
                return false;
            }
            settings.song.loop = true;
        } else if (name == "subsong") {
            if (!zelkar::parse_subsong(value, settings.song.subsong)) {
                error = "--subsong wants a whole number from 0 to 255, not '" + value + "'";
                return false;
            }
        } else if (name == "audio-delay") {
            if (!zelkar::parse_audio_delay(value, settings.audio_delay_ms)) {
                error = zelkar::audio_delay_wanted(value);
                return false;
            }
        } else {
            error = "unknown option " + zelkar::quoted_name(name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    zelkar::CueRequest cues;
    zelkar::WebSettings settings;
    std::string error;
    if (!read_query(zelkar::page_query(), cues, settings, error)) {
        zelkar::report_refusal(error);
        zelkar::report_show_end(2);
        return 2;
    }
    // The browser compiles the show's code quickly as it first runs and makes
    // it fast once it has run a while: the scenes run aside a few times while
    // the page waits to start the song, so the song's first second is not
    // where that happens.
    zelkar::StartUp start_up;
    start_up.warm_up_frames = warm_up_frames;
    const int status = zelkar::intro_main(zelkar::web_platform(settings), zelkar::default_module_file, cues,
                                          settings.song, start_up);
    zelkar::report_show_end(status);
    return status;
}

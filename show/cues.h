// The cue sheet: where the show moves from scene to scene and where it
// closes, made once for the song that plays from its timeline.
//
// The show's own soundtrack, known by the digest of its file whatever the
// file is called, keeps the written cues, by order position. Any other song
// gets the four scenes spread over its own play time in the shares the
// written cues take of the default soundtrack, each cue moved to the nearest
// start of an order (or of a row, where order starts would leave a scene less
// than a tenth of the song), and the close at the song's end, however many
// orders it has. Cues given by hand replace either.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zelkar {

// One point of the show: reached once the song's order position is at least
// `order`, or once its play time is at least `ms`.
struct Cue {
    enum class By { order, time };
    By by = By::order;
    int order = 0;
    std::uint32_t ms = 0;

    bool reached(const SongPosition& position) const {
        return by == By::order ? position.order >= order : position.ms >= ms;
    }
    bool operator==(const Cue&) const = default;
};

// Where the cues of a sheet came from.
enum class CueRule {
    written,  // the show's own order positions
    orders,   // spread over the song's time, on order starts
    rows,     // spread over the song's time, on row starts
    times,    // spread over the song's time, where no start would do
    by_hand,  // --cues
};

// The switches to scenes B, C and D, then the close.
inline constexpr std::size_t cue_count = 4;

struct CueSheet {
    std::array<Cue, cue_count> cues{};
    CueRule rule = CueRule::written;
    bool loop = false;  // no close: the last scene runs until the user ends the show
};

// The show's own cues: the last order of each scene (the scene runs until
// the order position passes it), the shares of the time to the close at
// which the default soundtrack reaches scenes B, C and D, and the digest of
// the soundtrack they were written for (SongRows::file_digest).
struct WrittenCues {
    std::array<int, cue_count> last_orders;
    std::array<double, cue_count - 1> shares;
    std::uint64_t soundtrack_digest;
};

// What the user asked for (--cues).
struct CueRequest {
    bool by_hand = false;
    std::array<Cue, cue_count> cues{};
};

// The cue sheet for a song with this timeline. The soundtrack's timeline (by
// its file's digest), and one the platform could not give (rate 0, or no
// end), get the written cues; one without rows (a song too long to play
// through) gets the spread cues at their exact times. A song that plays over
// and over (SongChoice::loop) gets no close.
CueSheet make_cue_sheet(const SongRows& timeline, const WrittenCues& written, const CueRequest& request,
                        bool loop = false);

// Seconds of song from the start to where `cue` is first reached in
// `timeline`; the song's length if it never is (or 0 without a timeline).
double cue_seconds(const Cue& cue, const SongRows& timeline);

// Reads the value of --cues: four points for B, C, D and the end, separated
// by commas, each an order position (a whole number from 0 to 255) or a time
// as m:ss (seconds from 00 to 59, optionally with up to three decimals).
// Points of the same kind must rise from one to the next. False with a
// one-line reason.
bool parse_cues(const std::string& text, std::array<Cue, cue_count>& cues, std::string& error);

// Reads a subsong number (0 to 255); false if it is not one.
bool parse_subsong(const std::string& text, int& subsong);

// "m:ss.mmm" for a time in ms.
std::string cue_time_text(std::uint32_t ms);

}  // namespace zelkar

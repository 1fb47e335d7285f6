/*
 * Builds the cue sheet that tells the show where to change scenes and where to close, and reads
 * the values of --cues and --subsong. make_cue_sheet takes cues by hand if there are any.
 * Otherwise it starts from the written order cues and, for a song with a known timeline other than
 * the soundtrack, spreads targets over the song's length. snap moves those targets to order
 * starts, else to row starts, and falls back to the raw times if either choice leaves a scene
 * shorter than a tenth of the song. Sample frames become milliseconds rounded up. parse_whole and
 * parse_time check every number that parse_cues and parse_subsong read.
 */
#include "show/cues.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelkar {

namespace {

// The first ms of the play time at or after `frame`: a cue there is never
// reached before the frame is heard.
std::uint32_t ms_at_or_after(std::int64_t frame, int rate) {
    // Division rounding up: frame 1 at 44100 Hz gives 1 ms, frame 44100 gives 1000 ms, and frame 0
    // gives 0.
    return static_cast<std::uint32_t>((frame * 1000 + rate - 1) / rate);
}

Cue time_cue(std::int64_t frame, int rate) { return {Cue::By::time, 0, ms_at_or_after(frame, rate)}; }

// The start frame in `starts` nearest to `target`; the earlier one of two as near.
std::int64_t nearest(const std::vector<std::int64_t>& starts, std::int64_t target) {
    // `starts` must not be empty; snap checks that before calling.
    std::int64_t best = starts.front();
    for (const std::int64_t start : starts) {
        const std::int64_t d = start > target ? start - target : target - start;
        const std::int64_t best_d = best > target ? best - target : target - best;
        // The strict < keeps the first of two equally near starts, e.g. target 150 with starts 100
        // and 200 gives 100.
        if (d < best_d) best = start;
    }
    return best;
}

// Each scene from its cue to the next (the last to the end) runs at least a tenth of the song.
bool every_scene_a_tenth(const std::array<std::int64_t, cue_count - 1>& at, std::int64_t end) {
    std::int64_t from = 0;
    // Runs one pass more than there are cues, so the last scene is measured from its cue to `end`.
    for (std::size_t i = 0; i <= at.size(); ++i) {
        const std::int64_t to = i < at.size() ? at[i] : end;
        // Multiplying avoids rounding: with end 1000 a scene of 99 frames fails (990 < 1000) and
        // one of 100 passes. Two cues snapped to the same start give a scene of 0 and fail.
        if ((to - from) * 10 < end) return false;
        from = to;
    }
    return true;
}

// The targets moved to the nearest of `starts`; false if that leaves a scene too short.
bool snap(const std::vector<std::int64_t>& starts, const std::array<std::int64_t, cue_count - 1>& targets,
          std::int64_t end, std::array<std::int64_t, cue_count - 1>& at) {
    if (starts.empty()) return false;
    for (std::size_t i = 0; i < targets.size(); ++i) at[i] = nearest(starts, targets[i]);
    return every_scene_a_tenth(at, end);
}

bool parse_whole(const std::string& text, int low, int high, int& value) {
    // Nine digits at most keep the value within int, and the digit check refuses signs and blanks
    // that strtol would accept.
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// m:ss or m:ss.d to m:ss.ddd, as ms.
bool parse_time(const std::string& text, std::uint32_t& ms) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    int minutes = 0;
    // An empty minutes part fails here, so ":30" is refused.
    if (!parse_whole(text.substr(0, colon), 0, 9999, minutes)) return false;
    const std::string rest = text.substr(colon + 1);
    const std::size_t dot = rest.find('.');
    // Without a dot, substr takes the whole rest.
    const std::string whole = rest.substr(0, dot);
    int seconds = 0;
    // Exactly two digits: "1:5" is refused and "1:05" gives 65 seconds.
    if (whole.size() != 2 || !parse_whole(whole, 0, 59, seconds)) return false;
    int fraction = 0;
    if (dot != std::string::npos) {
        std::string digits = rest.substr(dot + 1);
        if (digits.empty() || digits.size() > 3 || !parse_whole(digits, 0, 999, fraction)) return false;
        // The fraction is scaled by its digit count: ".5" gives 500 ms and ".05" gives 50.
        for (std::size_t n = digits.size(); n < 3; ++n) fraction *= 10;
    }
    // At most 9999 minutes plus 59.999 s, which is 599999999 ms and fits in 32 bits.
    ms = static_cast<std::uint32_t>(minutes) * 60000u + static_cast<std::uint32_t>(seconds) * 1000u +
         static_cast<std::uint32_t>(fraction);
    return true;
}

}  // namespace

CueSheet make_cue_sheet(const SongRows& timeline, const WrittenCues& written, const CueRequest& request, bool loop) {
    CueSheet sheet;
    sheet.loop = loop;
    if (request.by_hand) {
        // Cues by hand are used as given, with no check against the song's length.
        sheet.cues = request.cues;
        sheet.rule = CueRule::by_hand;
        return sheet;
    }

    // The written cues, by order: for the soundtrack they were written for,
    // and wherever the song's time is not known.
    for (std::size_t i = 0; i < cue_count; ++i) sheet.cues[i] = {Cue::By::order, written.last_orders[i] + 1, 0};
    sheet.rule = CueRule::written;
    const std::int64_t end = timeline.end_sample_frame;
    // The written cues stay for an unknown rate, for a song without an end, and for the soundtrack
    // itself, matched by its digest.
    if (timeline.rate <= 0 || end <= 0 || timeline.file_digest == written.soundtrack_digest) return sheet;

    // Spread over the song's own time.
    std::array<std::int64_t, cue_count - 1> targets{};
    for (std::size_t i = 0; i < targets.size(); ++i)
        targets[i] = static_cast<std::int64_t>(written.shares[i] * static_cast<double>(end));

    std::vector<std::int64_t> order_starts;
    std::vector<std::int64_t> row_starts;
    int previous_order = -1;
    for (const RowStart& row : timeline.rows) {
        // Rows at or past the end are dropped, so no cue can land there.
        if (row.start_sample_frame >= end) break;
        // A new order start is any row whose order differs from the one before, so an order played
        // again after another counts as a new start.
        if (row.order != previous_order) order_starts.push_back(row.start_sample_frame);
        row_starts.push_back(row.start_sample_frame);
        previous_order = row.order;
    }

    std::array<std::int64_t, cue_count - 1> at{};
    if (snap(order_starts, targets, end, at)) {
        sheet.rule = CueRule::orders;
    } else if (snap(row_starts, targets, end, at)) {
        sheet.rule = CueRule::rows;
    } else {
        at = targets;
        sheet.rule = CueRule::times;
    }
    for (std::size_t i = 0; i < at.size(); ++i) sheet.cues[i] = time_cue(at[i], timeline.rate);
    // The close is always at the song's end, whichever rule placed the scene cues.
    sheet.cues[cue_count - 1] = time_cue(end, timeline.rate);
    return sheet;
}

double cue_seconds(const Cue& cue, const SongRows& timeline) {
    // Without a rate there is no time to give, and this also avoids dividing by zero.
    if (timeline.rate <= 0) return 0.0;
    const double length = static_cast<double>(timeline.end_sample_frame) / timeline.rate;
    // A time cue past the song is reported as the song's length.
    if (cue.by == Cue::By::time) return std::min(length, cue.ms / 1000.0);
    for (const RowStart& row : timeline.rows)
        if (row.order >= cue.order) return static_cast<double>(row.start_sample_frame) / timeline.rate;
    return length;
}

bool parse_cues(const std::string& text, std::array<Cue, cue_count>& cues, std::string& error) {
    // One message serves every failure and quotes the text that was given.
    const std::string wanted = "--cues wants four points for B, C, D and the end, each an order (0 to 255) or a "
                               "time as m:ss, rising, like 11,30,46,59 or 0:40,1:20,1:50,2:25; not '" +
                               text + "'";
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // An empty part, as in "1,,2" or a trailing comma, is kept and later fails to parse.
        parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (parts.size() != cue_count) {
        error = wanted;
        return false;
    }
    std::array<Cue, cue_count> read{};
    for (std::size_t i = 0; i < cue_count; ++i) {
        Cue& cue = read[i];
        // An order is tried first, so "30" is an order and "0:30" a time.
        if (parse_whole(parts[i], 0, 255, cue.order)) {
            cue.by = Cue::By::order;
        } else if (parse_time(parts[i], cue.ms)) {
            cue.by = Cue::By::time;
        } else {
            error = wanted;
            return false;
        }
        // Points of one kind must rise; an order and a time cannot be compared here.
        for (std::size_t j = 0; j < i; ++j) {
            const Cue& before = read[j];
            if (before.by != cue.by) continue;
            // Each point is compared only with earlier points of its kind, and equal points fail:
            // in "11,0:40,30,1:50" the 30 is checked against 11 only.
            if (cue.by == Cue::By::order ? cue.order <= before.order : cue.ms <= before.ms) {
                error = wanted;
                return false;
            }
        }
    }
    // `cues` is written only when all four points are good.
    cues = read;
    return true;
}

bool parse_subsong(const std::string& text, int& subsong) { return parse_whole(text, 0, 255, subsong); }

std::string cue_time_text(std::uint32_t ms) {
    char text[32];
    // For example, 125500 ms gives "2:05.500".
    std::snprintf(text, sizeof text, "%u:%02u.%03u", ms / 60000u, ms / 1000u % 60u, ms % 1000u);
    return text;
}

}  // namespace zelkar

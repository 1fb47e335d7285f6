/*
 * Composes the whole song into one long grid of rows by 16 channels, then cuts it into XM
 * patterns. compose places five back-to-back sections (build-up, groove, change of colour, finale,
 * ending) by their bar counts. Each section function writes notes into the shared Grid through the
 * helpers line, drums, roll, bass_bar, pad_bar and arp_bar, and copies finished channels into echo
 * channels last. Grid's Noise gives the volume jitter and is consumed in call order, so reordering
 * calls changes the result. The grid is then sliced by order_lengths(), identical slices share one
 * pattern, and the total length is checked against the grid.
 */
#include "song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "synth.h"

namespace composer {
namespace {

constexpr int bar = 16;  // rows of a bar: a row is a sixteenth note

// Channel numbers index the grid's columns: kick 0 to bass 4, pads 5-10, arp 11 and its echo 12,
// lead 13 and its echo 14, bell 15. The static_assert catches any edit that breaks the count of
// 16.
enum Channel : int {
    ch_kick,
    ch_snare,
    ch_hats,
    ch_crash,
    ch_bass,
    ch_pad_a,  // three voices
    ch_pad_b = ch_pad_a + 3,  // the other three: chords alternate banks so releases overlap
    ch_arp = ch_pad_b + 3,
    ch_arp_echo,
    ch_lead,
    ch_lead_echo,
    ch_bell,
    channel_count
};
static_assert(channel_count == 16);

// Instrument numbers start at 1 and must equal each instrument's position plus one in
// instruments().
enum Instrument : std::uint8_t {
    kick = 1, snare, clap, closed_hat, open_hat, crash, riser, bass, pad, pluck, lead, bell
};

// Every drum is played at C-4. The drum samples are tuned at that note, so they sound at the pitch
// they were rendered at.
constexpr std::uint8_t drum_note = xm::note_c4;

// Parts are written with volumes balanced among themselves; the whole mix is
// lifted by a third (2.5 dB) on the way into the pattern, which puts the
// rendered song near -16 dBFS RMS with its peaks below -1 dBFS.
int mix(int volume) { return std::min(64, (volume * 4 + 1) / 3); }
// These values go into a cell's effect column. Vibrato is used on held rows, and set-panning on
// note rows.
constexpr std::uint8_t effect_vibrato = 0x4;
constexpr std::uint8_t effect_panning = 0x8;

// Note name such as "A4", "C#5" or "Bb3" to the format's note number.
int note(std::string_view name) {
    // Each letter's semitone offset from C within its octave, indexed by letter minus 'A'.
    static constexpr int offsets[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("bad note " + std::string(name));
    int n = offsets[name[0] - 'A'];
    std::size_t i = 1;
    // At most one accidental is accepted, and it must come straight after the letter.
    if (name[i] == '#') ++n, ++i;
    else if (name[i] == 'b') --n, ++i;
    // The name must end in exactly one octave digit from 0 to 7, so "A" and "C10" both throw.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '7') throw std::invalid_argument("bad note " + std::string(name));
    // Examples: "A4" gives 1 + 4×12 + 9 = 58, "C4" gives 49 and "Bb3" gives 1 + 36 + 10 = 47.
    // Accidentals can cross the octave, so "Cb0" gives 0.
    return 1 + (name[i] - '0') * 12 + n;
}

// Splits on spaces only and drops empty runs. The views point into s, so s must outlive the
// result.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Holds the whole song in row-major order, with one cell per channel per row. Sections address it
// by absolute row.
struct Grid {
    int rows;
    std::vector<xm::Note> cells;
    Noise touch{0x70C4u};  // fixed seed: small, repeatable differences in how hard notes are played
    explicit Grid(int row_count)
        : rows(row_count), cells(static_cast<std::size_t>(row_count) * channel_count) {}
    // The offset is floor(noise × (spread+1)). With noise in −1..1, that runs from −(spread+1) to
    // spread, so spread 3 on 22 gives 18 to 25. The result is clamped to 1..64. Each call advances
    // the shared noise.
    int vary(int volume, int spread) {
        return std::clamp(volume + static_cast<int>(std::floor(touch.next() * (spread + 1))), 1, 64);
    }
    // Only the row is range-checked, so the caller must keep channel below channel_count.
    xm::Note& at(int row, int channel) {
        if (row < 0 || row >= rows) throw std::out_of_range("row " + std::to_string(row));
        return cells[static_cast<std::size_t>(row * channel_count + channel)];
    }
    // The volume goes through mix: 40 becomes 161/3 = 53, and anything above 48 caps at 64. The
    // effect and param are left as they were, so callers add panning after the hit.
    void hit(int row, int channel, int note_number, std::uint8_t instrument, int volume) {
        xm::Note& n = at(row, channel);
        n.note = static_cast<std::uint8_t>(note_number);
        n.instrument = instrument;
        n.volume = xm::set_volume(mix(volume));
    }
    // Replaces the whole cell, which drops any volume or effect already written there.
    void off(int row, int channel) { at(row, channel) = {xm::key_off, 0, 0, 0, 0}; }
};

struct Chord {
    int bass;                // root in the bass register
    std::array<int, 3> pad;  // three-voice pad voicing
};

Chord chord(const char* bass_note, const char* a, const char* b, const char* c) {
    return {note(bass_note), {note(a), note(b), note(c)}};
}

// Takes the chord by value and shifts the bass and all three pad notes by the same amount.
Chord transpose(Chord c, int semitones) {
    c.bass += semitones;
    for (int& p : c.pad) p += semitones;
    return c;
}

// A melodic line, one token a row: a note name (optionally ":volume"), "."
// to hold, "-" to release. Panning is set on every note (the instrument
// would reset it); held notes of `vibrato` lines get a gentle vibrato.
void line(Grid& g, int channel, int row, std::string_view text, std::uint8_t instrument, int volume, int transpose_by,
          int pan, bool vibrato) {
    // Counts consecutive hold rows since the last note or release.
    int held = 0;
    for (std::string_view t : tokens(text)) {
        if (t == ".") {
            ++held;
            // Vibrato starts on the third held row. Note rows already use the single effect column
            // for panning, so vibrato and panning never share a cell.
            if (vibrato && held >= 3) g.at(row, channel).effect = effect_vibrato, g.at(row, channel).param = 0x43;
        } else if (t == "-") {
            g.off(row, channel);
            held = 0;
        } else {
            int v = volume;
            const std::size_t colon = t.find(':');
            if (colon != std::string_view::npos) {
                // std::stoi throws on a non-numeric volume such as "A4:x".
                v = std::stoi(std::string(t.substr(colon + 1)));
                t = t.substr(0, colon);
            }
            g.hit(row, channel, note(t) + transpose_by, instrument, v);
            // A negative pan writes no panning effect and leaves the effect column free.
            if (pan >= 0) g.at(row, channel).effect = effect_panning, g.at(row, channel).param = static_cast<std::uint8_t>(pan);
            held = 0;
        }
        // Every token, including holds and releases, takes exactly one row.
        ++row;
    }
}

// One kit entry: the pattern symbol, the instrument it plays and that instrument's base volume.
struct Hit {
    char symbol;
    std::uint8_t instrument;
    int volume;
};

// A drum part, one character a row; '.' is silence.
void drums(Grid& g, int channel, int row, std::string_view pattern, std::initializer_list<Hit> kit) {
    // Each character is one row, and '.' leaves its cell untouched.
    for (char c : pattern) {
        if (c != '.') {
            bool found = false;
            for (const Hit& h : kit) {
                if (h.symbol == c) {
                    // Only closed hats get jitter. If two kit entries share a symbol, both write
                    // the same cell and the later one wins.
                    g.hit(row, channel, drum_note, h.instrument, h.instrument == closed_hat ? g.vary(h.volume, 3) : h.volume);
                    found = true;
                }
            }
            if (!found) throw std::invalid_argument(std::string("unknown drum symbol ") + c);
        }
        ++row;
    }
}

// A snare roll over `length` rows, every `step` rows, swelling in volume.
void roll(Grid& g, int row, int length, int step, int from_volume, int to_volume) {
    // Volume rises linearly with integer division, and the last hit stays below to_volume. For
    // example, roll(g, r, 8, 2, 22, 34) hits at i = 0, 2, 4, 6 with volumes 22, 25, 28 and 31.
    for (int i = 0; i < length; i += step) {
        g.hit(row + i, ch_snare, drum_note, snare, from_volume + (to_volume - from_volume) * i / length);
    }
}

// Bass figure over one bar: R root, O octave, 5 fifth, '.' hold, '-' release.
void bass_bar(Grid& g, int row, const Chord& c, std::string_view pattern, int volume) {
    // The octave is 12 and the fifth 7 semitones above the root, both 4 quieter. Any other
    // character, '.' included, leaves the cell alone so the note sounds on.
    for (char s : pattern) {
        if (s == 'R') g.hit(row, ch_bass, c.bass, bass, volume);
        else if (s == 'O') g.hit(row, ch_bass, c.bass + 12, bass, volume - 4);
        else if (s == '5') g.hit(row, ch_bass, c.bass + 7, bass, volume - 4);
        else if (s == '-') g.off(row, ch_bass);
        ++row;
    }
}

// The pad chord of one bar on alternating banks of three channels: the
// chord starts on one bank while the other releases.
void pad_bar(Grid& g, int row, int bar_number, const Chord& c, int volume) {
    // Panning for the three voices: centre, left of centre and right of centre on the 0-255 scale.
    static constexpr int pans[3] = {128, 64, 192};
    // Even bar numbers use bank A and odd ones bank B. Bar numbers restart at 0 in each section,
    // so two bars in a row can land on one bank, and then the new chord simply replaces the old
    // one on the same channels.
    const int bank = bar_number % 2 ? ch_pad_b : ch_pad_a;
    const int other = bar_number % 2 ? ch_pad_a : ch_pad_b;
    for (int v = 0; v < 3; ++v) {
        g.hit(row, bank + v, c.pad[static_cast<std::size_t>(v)], pad, volume);
        g.at(row, bank + v).effect = effect_panning;
        g.at(row, bank + v).param = static_cast<std::uint8_t>(pans[v]);
        // The other bank is released on the same row the new chord starts, so the old release
        // overlaps the new attack. At row 0 nothing is sounding yet.
        if (row > 0) g.off(row, other + v);
    }
}

// Pumping: the sounding pad bank dips on each beat of the bar, where the
// kick lands, and swells back over the next two rows.
void duck_pad_bar(Grid& g, int row, int bar_number, int volume) {
    // Must run after pad_bar for the same bar, because pad_bar's hit would overwrite the beat-0
    // volume. It also picks the bank by the same parity rule. With volume 34, each beat's three
    // rows get mix(17) = 23, mix(25) = 33 and mix(34) = 45.
    const int bank = bar_number % 2 ? ch_pad_b : ch_pad_a;
    for (int beat = 0; beat < bar; beat += 4) {
        for (int v = 0; v < 3; ++v) {
            g.at(row + beat, bank + v).volume = xm::set_volume(mix(volume / 2));
            g.at(row + beat + 1, bank + v).volume = xm::set_volume(mix(volume * 3 / 4));
            g.at(row + beat + 2, bank + v).volume = xm::set_volume(mix(volume));
        }
    }
}

void pad_release(Grid& g, int row) {
    // Keys off all six pad channels, both banks, at once.
    for (int v = 0; v < 6; ++v) g.off(row, ch_pad_a + v);
}

// Arpeggio over the chord: digits pick chord tones (0-2 the pad voicing an
// octave up, 3-4 the lower two an octave higher still), '.' rests.
void arp_bar(Grid& g, int row, const Chord& c, std::string_view pattern, int volume, int pan) {
    // Chord tones for the digits. A voicing of A3 C4 E4 gives A4, C5, E5, A5 and C6.
    const int tones[5] = {c.pad[0] + 12, c.pad[1] + 12, c.pad[2] + 12, c.pad[0] + 24, c.pad[1] + 24};
    int step = 0;
    // step counts every character, so accents fall on rows 0, 4, 8 and 12 whether or not a note
    // sounds there. Characters other than 0 to 4 rest without error.
    for (char s : pattern) {
        if (s >= '0' && s <= '4') {
            // Accented steps play at full volume and the others 8 quieter, each jittered by up to
            // 2 through vary.
            g.hit(row, ch_arp, tones[s - '0'], pluck, g.vary(step % 4 == 0 ? volume : volume - 8, 2));
            g.at(row, ch_arp).effect = effect_panning;
            g.at(row, ch_arp).param = static_cast<std::uint8_t>(pan);
        }
        ++row;
        ++step;
    }
}

// Copies rows [from, to) of one channel to another `delay` rows later,
// quieter and panned elsewhere: a tempo-synced echo.
void echo(Grid& g, int source, int target, int from, int to, int delay, double gain, int pan) {
    // Rows whose echo would land past the end of the grid are dropped.
    for (int r = from; r < to && r + delay < g.rows; ++r) {
        const xm::Note n = g.at(r, source);
        // Empty source cells are skipped, so content already on the target channel between echoes
        // is kept.
        if (n.empty()) continue;
        xm::Note& e = g.at(r + delay, target);
        // Key-offs and effect-only cells are copied unchanged, so the echo releases in step with
        // its source and repeats the vibrato of held rows.
        e = n;
        if (n.note != 0 && n.note != xm::key_off) {
            // A volume byte in 0x10..0x50 is read back as 0..64, and any other value counts as
            // full volume. For example, 40 at gain 0.5 becomes 20.
            const int v = n.volume >= 0x10 && n.volume <= 0x50 ? n.volume - 0x10 : 64;
            e.volume = xm::set_volume(static_cast<int>(v * gain + 0.5));
            e.effect = effect_panning;
            e.param = static_cast<std::uint8_t>(pan);
        }
    }
}

// ---------------------------------------------------------------- the music

const std::array<const char*, 4> theme_a = {
    "A4 . . C5 . . E5 . D5 . C5 . D5 . E5 .",
    "C5 . . . . . A4 . . . - . A4 . C5 .",
    "G5 . . E5 . . D5 . C5 . . . D5 . E5 .",
    "D5 . . . . . B4 . G4 . . . - . . .",
};
// Each melody string is one bar of 16 row tokens, using line's token syntax.
const std::array<const char*, 4> theme_b = {
    "A4 . . C5 . . E5 . A5 . G5 . E5 . D5 .",
    "C5 . . . . . D5 . C5 . A4 . . . G4 .",
    "G4 . . C5 . . E5 . G5 . . . E5 . G5 .",
    "A5 . . G5 . . D5 . B4 . . . - . . .",
};
const std::array<const char*, 4> climax = {
    "A5 . . . C6 . . . A5 . G5 . F5 . E5 .",
    "D5 . . . G5 . . . D5 . B4 . D5 . G5 .",
    "E5 . . . G5 . . . B5 . . . A5 . G5 .",
    "A5 . . . . . . . . . . . E5 . G5 .",
};
const std::array<const char*, 2> turnaround = {
    "A5 . G5 . F5 . E5 . C5 . . . A4 . C5 .",
    "D5 . . . B4 . . . G4 . . . - . . .",
};
// One string for each of build-up bars 4 to 7.
const std::array<const char*, 4> bell_intro = {
    "E5 . . . . . . . . . . . D5 . . .",
    "C5 . . . . . . . . . . . . . . .",
    "E5 . . . . . . . G5 . . . . . . .",
    "D5 . . . . . . . B4 . . . . . . .",
};
// One string per bar of the change of colour, 9 in all to match bars_c. The ninth plays over the
// sus-to-dominant bar.
const std::array<const char*, 9> bell_colour = {
    "E5 . . . . . G5 . . . A5 . . . . .",
    "B5 . . . . . A5 . . . G5 . . . D5 .",
    "E5 . . . . . . . D5 . . . B4 . . .",
    "C5 . . . . . . . . . . . . . . .",
    "A5 . . . . . G5 . . . E5 . . . . .",
    "D5 . . . . . B4 . . . D5 . . . G5 .",
    "G5 . . . . . . . B5 . . . A5 . . .",
    "A5 . . . . . . . . . . . E5 . . .",
    "F#5 . . . . . . . A#5 . . . C#6 . . .",
};

// A section's first absolute row in the grid and its length in bars.
struct Section {
    int first_row;
    int bars;
};

// Bars per section and how each section's rows are cut into patterns: every
// order is one pattern, so these lengths set when each order begins.
constexpr int bars_a = 12, bars_b = 14, bars_c = 9, bars_d = 10, bars_end = 4;
// Row lengths are built once, on first call. Build-up is 10×16 + 32 = 192 rows (12 bars), groove
// 6×32 + 32 = 224 (14 bars), colour 16 + 14×8 + 16 = 144 (9 bars), finale 160 (10 bars) and ending
// 64 (4 bars). The total of 784 is checked against the grid in compose.
const std::vector<int>& order_lengths() {
    static const std::vector<int> lengths = [] {
        std::vector<int> l;
        for (int i = 0; i < 10; ++i) l.push_back(16);  // build-up: orders 0-10
        l.push_back(32);
        for (int i = 0; i < 6; ++i) l.insert(l.end(), {16, 8, 8});  // groove: orders 11-29
        l.push_back(32);
        l.push_back(16);  // change of colour: orders 30-45
        for (int i = 0; i < 14; ++i) l.push_back(8);
        l.push_back(16);
        l.insert(l.end(), {16, 16, 8, 8, 16, 16, 8, 8, 16, 16, 8, 8, 16});  // finale: orders 46-58
        l.push_back(64);  // ending: order 59
        return l;
    }();
    return lengths;
}

// Layers enter bar by bar. Bars 0-1 have pad only, 2-3 add the arp and off-beat hats, and 4-7 add
// kick, held bass and the bell intro. Bars 8-10 have the full beat and busier bass, and bar 11 is
// a kick plus snare rolls of 22, 25, 28, 31 then 34 to 51. The chords cycle every four bars.
void build_up(Grid& g, Section s, const std::array<Chord, 4>& prog) {
    for (int b = 0; b < s.bars; ++b) {
        const int r = s.first_row + b * bar;
        const Chord& c = prog[static_cast<std::size_t>(b % 4)];
        pad_bar(g, r, b, c, b < 4 ? 34 : (b < 8 ? 38 : 40));
        if (b >= 2 && b < 4) {
            arp_bar(g, r, c, "0.1.2.3.2.1.2.3.", 18 + (b - 2) * 4, 80);
            drums(g, ch_hats, r, "..o...o...o...o.", {{'o', closed_hat, 14}});
        }
        if (b >= 4 && b < 8) {
            arp_bar(g, r, c, "0123123201231232", 26, 80);
            drums(g, ch_kick, r, "X.......X.......", {{'X', kick, 40}});
            drums(g, ch_hats, r, "..x...x...x...x.", {{'x', closed_hat, 22}});
            bass_bar(g, r, c, "R..............-", 44);
            line(g, ch_bell, r, bell_intro[static_cast<std::size_t>(b - 4)], bell, 34, 0, -1, false);
        }
        if (b >= 8) {
            arp_bar(g, r, c, "0123123201231232", 30, 80);
            bass_bar(g, r, c, "R-R-R-R-O-R-R-O-", 46);
        }
        if (b >= 8 && b < 11) {
            drums(g, ch_kick, r, "X...X...X...X...", {{'X', kick, 46}});
            drums(g, ch_snare, r, "....X.......X...", {{'X', snare, 40}});
            drums(g, ch_hats, r, "o.x.o.x.o.x.o.x.", {{'o', closed_hat, 14}, {'x', closed_hat, 24}});
        }
        if (b == 11) {
            drums(g, ch_kick, r, "X...X...X.......", {{'X', kick, 46}});
            roll(g, r, 8, 2, 22, 34);
            roll(g, r + 8, 8, 1, 34, 54);
        }
    }
    // The riser swells into the groove's first downbeat.
    g.hit(s.first_row + s.bars * bar - 12, ch_crash, drum_note, riser, 40);
    // Echoes are written after all other parts because they copy what the source channels already
    // hold. The riser above falls on row 4 of the last bar.
    echo(g, ch_arp, ch_arp_echo, s.first_row, s.first_row + s.bars * bar, 3, 0.5, 176);
    // The bell's echo goes on ch_lead_echo, which is free here because the lead has not come in
    // yet.
    echo(g, ch_bell, ch_lead_echo, s.first_row, s.first_row + s.bars * bar, 3, 0.45, 70);
}

// The full groove, also the finale (a tone higher, busier bass, bell doubling).
void groove(Grid& g, Section s, const std::vector<Chord>& chords, int transpose_by, bool finale) {
    // chords must have at least s.bars entries, since the loop indexes them by bar number.
    const int last = s.bars - 1;
    for (int b = 0; b < s.bars; ++b) {
        const int r = s.first_row + b * bar;
        const Chord& c = chords[static_cast<std::size_t>(b)];
        const int pad_volume = finale ? 36 : 34;
        pad_bar(g, r, b, c, pad_volume);
        duck_pad_bar(g, r, b, pad_volume);
        arp_bar(g, r, c, b % 2 ? "0123123201231232" : "0123123202132310", finale ? 28 : 26, 80);
        // In the finale, the last bar's bass figure drops the fifth.
        if (finale) bass_bar(g, r, c, b == last ? "R-RO-RRO-RO-R-R-" : "R-RO-RRO-RO-R5O-", 46);
        else bass_bar(g, r, c, "R.-RO-R.-RO-R.O-", 46);

        // Fill bars are 7 and 13 in the groove, but only the last bar in the finale.
        const bool fill = finale ? b == last : (b == 7 || b == last);
        // The fourth bar of each group of four adds a soft pickup kick on row 14, except on fill
        // bars.
        drums(g, ch_kick, r, b % 4 == 3 && !fill ? "X...X...X...X.x." : "X...X...X...X...", {{'X', kick, 46}, {'x', kick, 32}});
        if (fill) {
            drums(g, ch_snare, r, "....X.......", {{'X', snare, 44}});
            // The fill's last four rows roll once per row at volumes 34, 38, 42 and 46.
            roll(g, r + 12, 4, 1, 34, 50);
        } else {
            drums(g, ch_snare, r, b % 2 ? "....X.......X..o" : "....X.......X...", {{'X', snare, 44}, {'o', snare, 16}});
        }
        drums(g, ch_hats, r, "xoOoxoOoxoOoxoOo",
              {{'x', closed_hat, finale ? 32 : 30}, {'o', closed_hat, 17}, {'O', open_hat, finale ? 26 : 24}});
        // The crash falls on bars 0 and 8 in the groove, and on bars 0, 4 and 8 in the finale.
        if (b % (finale ? 4 : 8) == 0) g.hit(r, ch_crash, drum_note, crash, 34);
    }
    // Melody: two statements of the theme, then the climb and the turnaround.
    int r = s.first_row;
    // r is captured by reference and moves on one bar per call, so the call order below decides
    // where each phrase lands. The groove plays 4+4+4+2 = 14 bars and the finale 4+4+2 = 10.
    auto melody = [&](const char* text) {
        line(g, ch_lead, r, text, lead, 40, transpose_by, 110, true);
        // In the finale, the bell doubles the melody quietly and without a panning effect.
        if (finale) line(g, ch_bell, r, text, bell, 18, transpose_by, -1, false);
        r += bar;
    };
    for (const char* t : theme_a) melody(t);
    for (const char* t : theme_b) melody(t);
    if (finale) {
        melody(climax[0]);
        melody(climax[1]);
    } else {
        for (const char* t : climax) melody(t);
        for (const char* t : turnaround) melody(t);
    }
    const int end = s.first_row + s.bars * bar;
    echo(g, ch_arp, ch_arp_echo, s.first_row, end, 3, 0.5, 176);
    echo(g, ch_lead, ch_lead_echo, s.first_row, end, 3, 0.42, 200);
}

// The first eight bars cycle the four-chord progression, with a clap on row 8 and a sparser kick.
// The ninth bar turns from F#7sus4 to F#7 halfway through, under snare rolls and a riser.
void change_of_colour(Grid& g, Section s) {
    const std::array<Chord, 4> prog = {
        chord("F1", "A3", "C4", "E4"),  // Fmaj7
        chord("G1", "G3", "B3", "D4"),  // G
        chord("E1", "G3", "B3", "D4"),  // Em7
        chord("A1", "G3", "C4", "E4"),  // Am7
    };
    const Chord sus = chord("F#1", "B3", "C#4", "E4");      // F#7sus4
    const Chord dominant = chord("F#1", "A#3", "C#4", "E4");  // F#7, leading into B minor
    for (int b = 0; b < s.bars; ++b) {
        const int r = s.first_row + b * bar;
        if (b == s.bars - 1) {
            pad_bar(g, r, b, sus, 38);
            arp_bar(g, r, sus, "01234321", 28, 80);
            arp_bar(g, r + 8, dominant, "01234321", 32, 80);
            // At row 8, only voices whose note differs between sus and dominant are retriggered,
            // on the bank pad_bar chose for this bar. Here that is just the lowest voice, B3 to
            // A#3.
            for (int v = 0; v < 3; ++v) {
                const int channel = (b % 2 ? ch_pad_b : ch_pad_a) + v;
                if (sus.pad[static_cast<std::size_t>(v)] != dominant.pad[static_cast<std::size_t>(v)]) {
                    g.hit(r + 8, channel, dominant.pad[static_cast<std::size_t>(v)], pad, 38);
                }
            }
            bass_bar(g, r, sus, "R.......R.......", 46);
            drums(g, ch_kick, r, "X.......X.......", {{'X', kick, 44}});
            roll(g, r, 8, 2, 20, 30);
            roll(g, r + 8, 8, 1, 30, 52);
            // The riser starts 12 rows before the bar ends, on row 4 of this last bar.
            g.hit(r + bar - 12, ch_crash, drum_note, riser, 40);
            // Skips the regular bar below, which would overwrite this one.
            continue;
        }
        const Chord& c = prog[static_cast<std::size_t>(b % 4)];
        pad_bar(g, r, b, c, 38);
        arp_bar(g, r, c, "0123432101234321", 28, 80);
        bass_bar(g, r, c, "R.........-R..O.", 46);
        // From bar 4 on, a soft extra kick is added on row 14.
        drums(g, ch_kick, r, b < 4 ? "X.........X....." : "X.........X...x.", {{'X', kick, 44}, {'x', kick, 30}});
        drums(g, ch_snare, r, "........X.......", {{'X', clap, 42}});
        drums(g, ch_hats, r, "o.x.o.x.o.x.o.x.", {{'o', closed_hat, 12}, {'x', closed_hat, 22}});
        if (b == 0) g.hit(r, ch_crash, drum_note, crash, 30);
    }
    int r = s.first_row;
    for (const char* t : bell_colour) {
        line(g, ch_bell, r, t, bell, 40, 0, -1, false);
        r += bar;
    }
    const int end = s.first_row + s.bars * bar;
    echo(g, ch_arp, ch_arp_echo, s.first_row, end, 3, 0.6, 176);
    echo(g, ch_bell, ch_lead_echo, s.first_row, end, 3, 0.5, 70);
}

void ending(Grid& g, Section s) {
    // Shifting A minor up two semitones gives B1 with B3 D4 F#4, the finale's key.
    const Chord home = transpose(chord("A1", "A3", "C4", "E4"), 2);  // B minor
    const int r = s.first_row;
    g.hit(r, ch_kick, drum_note, kick, 46);
    g.hit(r, ch_crash, drum_note, crash, 40);
    // Bar number 0 selects bank A and key-offs bank B, the bank still sounding from the finale's
    // last bar (bar 9).
    pad_bar(g, r, 0, home, 36);
    g.hit(r, ch_bass, home.bass, bass, 46);
    line(g, ch_lead, r, "B5 . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . -", lead, 38, 0, 110, true);
    line(g, ch_bell, r, "B5", bell, 30, 0, -1, false);
    // Every token carries its own volume, so the figure fades from 26 down to 12 every other row,
    // and the volume argument of 0 is never used.
    line(g, ch_arp, r, "B5:26 . F#5:24 . D5:22 . B4:20 . F#4:18 . D5:16 . F#5:14 . B5:12 .", pluck, 0, 0, 80, false);
    // The release comes 40 rows into the ending, whose pattern is 64 rows long.
    const int release = r + 2 * bar + 8;  // everything has died away well before the song's end
    pad_release(g, release);
    g.off(release, ch_bass);
    echo(g, ch_arp, ch_arp_echo, r, r + s.bars * bar, 3, 0.5, 176);
    echo(g, ch_lead, ch_lead_echo, r, r + s.bars * bar, 3, 0.42, 200);
}

// Each instrument's index in the list plus one must equal its Instrument number. The check after
// the list catches only a wrong count, not a wrong order.
std::vector<xm::Instrument> instruments() {
    std::vector<xm::Instrument> list = {
        make_kick(), make_snare(), make_clap(), make_closed_hat(), make_open_hat(), make_crash(),
        make_riser(), make_bass(), make_pad(), make_pluck(), make_lead(), make_bell(),
    };
    if (list.size() != bell) throw std::logic_error("instrument list out of step with its numbers");
    return list;
}

}  // namespace

xm::Module compose() {
    // The main progression is Am, F, C, G as bass root plus a three-voice pad.
    const std::array<Chord, 4> minor = {
        chord("A1", "A3", "C4", "E4"),  // Am
        chord("F1", "A3", "C4", "F4"),  // F
        chord("C2", "G3", "C4", "E4"),  // C
        chord("G1", "G3", "B3", "D4"),  // G
    };
    const Chord em = chord("E1", "G3", "B3", "E4");

    // Each section starts where the previous one ends, at rows 0, 192, 416, 560 and 720, which
    // makes the grid 784 rows.
    const Section a{0, bars_a};
    const Section b{a.first_row + bars_a * bar, bars_b};
    const Section c{b.first_row + bars_b * bar, bars_c};
    const Section d{c.first_row + bars_c * bar, bars_d};
    const Section e{d.first_row + bars_d * bar, bars_end};
    Grid g(e.first_row + bars_end * bar);

    // The sections are written in song order. Because vary's noise is shared, moving a call
    // changes the jitter in everything written after it.
    build_up(g, a, minor);

    std::vector<Chord> groove_chords;
    for (int i = 0; i < 8; ++i) groove_chords.push_back(minor[static_cast<std::size_t>(i % 4)]);
    // The groove gets two passes of the progression, then F, G, Em, Am, F, G, for 14 chords, one
    // per bar.
    groove_chords.insert(groove_chords.end(), {minor[1], minor[3], em, minor[0], minor[1], minor[3]});
    groove(g, b, groove_chords, 0, false);

    change_of_colour(g, c);

    std::vector<Chord> finale_chords;
    // The finale gets the same progression two semitones up, plus F and G, for 10 chords.
    for (int i = 0; i < 8; ++i) finale_chords.push_back(transpose(minor[static_cast<std::size_t>(i % 4)], 2));
    finale_chords.push_back(transpose(minor[1], 2));
    finale_chords.push_back(transpose(minor[3], 2));
    groove(g, d, finale_chords, 2, true);

    ending(g, e);

    xm::Module m;
    m.name = "zelkar";
    m.tracker = "zelkar composer";
    m.channels = channel_count;
    m.tempo = 6;   // six ticks a row
    m.bpm = 110;   // 110 quarter notes a minute: 0.136 s a row
    m.instruments = instruments();

    // Cut the grid into one pattern per order; identical cuts share a pattern.
    int row = 0;
    for (int length : order_lengths()) {
        xm::Pattern p(length, channel_count);
        for (int r = 0; r < length; ++r) {
            // Copies this order's slice of the grid, starting at the running row.
            for (int ch = 0; ch < channel_count; ++ch) p.at(r, ch) = g.at(row + r, ch);
        }
        row += length;
        std::size_t index = 0;
        // A linear search finds the first pattern with equal rows and cells. If none matches,
        // index ends at the end of the list and the slice is appended there.
        while (index < m.patterns.size() &&
               (m.patterns[index].rows != p.rows || m.patterns[index].cells != p.cells)) {
            ++index;
        }
        if (index == m.patterns.size()) m.patterns.push_back(p);
        // Each order entry is a pattern index stored as one byte.
        m.orders.push_back(static_cast<std::uint8_t>(index));
    }
    // Throws if the order lengths do not add up to the grid's row count.
    if (row != g.rows) throw std::logic_error("order lengths do not cover the song");
    return m;
}

}  // namespace composer

/*
 * Builds tracker module files in memory from a Song, which holds a channel count, speed and tempo,
 * patterns of 64 rows, an order list and one 8-bit sample. write_mod lays the song out as a
 * 31-slot M.K. module with big-endian header words and four-byte cells. write_s3m lays it out as
 * an S3M with little-endian fields, a paragraph-aligned instrument, packed patterns and the
 * sample, filling each pointer once its target's offset is known. Both writers run check_song
 * first. test_song builds the song the format tests use: four two-row patterns cycled over 59
 * orders, then a 16-row closing pattern.
 */
#include "tracker_writers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace formats {

namespace {

// Always writes exactly size bytes, cutting the text short or padding it with zero bytes, so
// "M.K." with size 4 gets no terminator.
void put_text(Bytes& out, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void put16_big(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Overwrites two bytes already written, little-endian, to back-patch a pointer or length; at + 1
// must already lie inside out.
void set16(Bytes& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Amiga periods of the octave from C-4 (ProTracker's C-2), and the octaves around it by halving.
constexpr int octave_periods[12] = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};

// Note 0 is the first table entry, and the octave is floored so that negative notes stay in range:
// note -5 gives octave (-16)/12 = -1 and semitone 7, so 302 << 1 = 604; note 12 gives 428 >> 1 =
// 214.
int mod_period(int note) {
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12);
    const int semitone = note - 12 * octave;
    int period = octave_periods[semitone];
    return octave >= 0 ? period >> octave : period << -octave;
}

// The 128 cap matches the MOD order table's size; only the row count of each pattern is checked
// here, not its channel count.
void check_song(const Song& song) {
    if (song.patterns.empty() || song.orders.empty() || song.orders.size() > 128)
        throw std::runtime_error("a song needs 1 to 128 orders and a pattern");
    for (const Pattern& p : song.patterns)
        if (p.cells.size() != 64) throw std::runtime_error("patterns hold 64 rows");
}

}  // namespace

Bytes write_mod(const Song& song) {
    check_song(song);
    if (song.channels != 4) throw std::runtime_error("an M.K. module has 4 channels");
    // The length is stored in words in 16 bits, so the sample must be even and at most 65535
    // words, or 131070 bytes.
    if (song.sample.size() % 2 != 0 || song.sample.size() > 131070) throw std::runtime_error("bad sample length");
    Bytes out;
    put_text(out, song.name, 20);
    // Only slot 0 holds the sample, so every note is written with instrument 1.
    for (int slot = 0; slot < 31; ++slot) {
        const bool used = slot == 0;
        put_text(out, used ? "test blip" : "", 22);
        put16_big(out, used ? static_cast<unsigned>(song.sample.size() / 2) : 0);  // length in words
        out.push_back(0);                   // finetune
        out.push_back(used ? 64 : 0);       // volume
        put16_big(out, 0);                  // loop start
        put16_big(out, 1);                  // loop length 1 word: no loop
    }
    out.push_back(static_cast<std::uint8_t>(song.orders.size()));
    out.push_back(127);
    // The order table is always 128 bytes, with unused entries set to 0.
    for (std::size_t i = 0; i < 128; ++i) out.push_back(i < song.orders.size() ? song.orders[i] : 0);
    put_text(out, "M.K.", 4);
    // Patterns are written in index order, 1024 bytes each: 64 rows of 4 channels of 4 bytes.
    for (std::size_t p = 0; p < song.patterns.size(); ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const Event& e = song.patterns[p].cells[row][channel];
                const bool has_note = e.note != -1;
                const int period = has_note ? mod_period(e.note) : 0;
                const int instrument = has_note ? 1 : 0;
                int effect = 0;  // with parameter 0: none
                int parameter = 0;
                if (e.pattern_break) {
                    effect = 0xD;
                } else if (p == song.orders[0] && channel == 3 && row < 2) {
                    effect = 0xF;  // below 32 the speed, from 32 on the tempo
                    parameter = row == 0 ? song.speed : song.tempo;
                }
                // Period 428 (0x1AC) with instrument 1 gives bytes 0x01, 0xAC, then 0x10 joined
                // with the effect, then the parameter.
                out.push_back(static_cast<std::uint8_t>((instrument & 0xF0) | (period >> 8)));
                out.push_back(static_cast<std::uint8_t>(period & 0xFF));
                out.push_back(static_cast<std::uint8_t>(((instrument & 0x0F) << 4) | effect));
                out.push_back(static_cast<std::uint8_t>(parameter));
            }
        }
    }
    for (std::int8_t s : song.sample) out.push_back(static_cast<std::uint8_t>(s));
    return out;
}

Bytes write_s3m(const Song& song) {
    check_song(song);
    if (song.channels < 1 || song.channels > 8) throw std::runtime_error("1 to 8 channels");
    std::vector<std::uint8_t> orders = song.orders;
    // An odd order count such as 61 becomes 62 with a trailing 255.
    if (orders.size() % 2 != 0) orders.push_back(255);  // an even count, padded with the end mark
    Bytes out;
    put_text(out, song.name, 28);
    out.push_back(0x1A);
    out.push_back(16);  // type: S3M
    put16(out, 0);
    put16(out, static_cast<unsigned>(orders.size()));
    put16(out, 1);  // instruments
    put16(out, static_cast<unsigned>(song.patterns.size()));
    put16(out, 0);       // flags
    put16(out, 0x1320);  // made with version 3.20
    put16(out, 2);       // samples are unsigned
    put_text(out, "SCRM", 4);
    out.push_back(64);  // global volume
    out.push_back(static_cast<std::uint8_t>(song.speed));
    out.push_back(static_cast<std::uint8_t>(song.tempo));
    out.push_back(0x80 | 48);  // stereo, master volume
    out.push_back(16);         // click removal
    out.push_back(0);          // no panning table
    put_text(out, "", 8);
    put16(out, 0);  // no special data
    // Channels 0 to 3 get the settings 0, 8, 1, 9; all 32 slots are written, with 255 in unused
    // ones.
    for (int c = 0; c < 32; ++c) out.push_back(c < song.channels ? static_cast<std::uint8_t>(c % 2 == 0 ? c / 2 : 8 + c / 2) : 255);
    out.insert(out.end(), orders.begin(), orders.end());
    // Zero placeholders for the instrument and pattern pointers, patched below once each block's
    // offset is known.
    const std::size_t instrument_pointer = out.size();
    put16(out, 0);
    const std::size_t pattern_pointers = out.size();
    for (std::size_t p = 0; p < song.patterns.size(); ++p) put16(out, 0);
    const auto align = [&out] { while (out.size() % 16 != 0) out.push_back(0); };

    align();
    // Pointers count 16-byte paragraphs, which is why every block is aligned first; offset 0x70
    // becomes 7.
    set16(out, instrument_pointer, static_cast<unsigned>(out.size() / 16));
    const std::size_t instrument = out.size();
    out.push_back(1);  // a sample
    put_text(out, "blip.raw", 12);
    // The sample's memory segment is three bytes, a high byte then a 16-bit low word, filled in
    // after the patterns.
    const std::size_t memory_segment = out.size();
    out.push_back(0);
    put16(out, 0);
    put32(out, static_cast<std::uint32_t>(song.sample.size()));
    put32(out, 0);  // loop begin
    put32(out, 0);  // loop end
    out.push_back(64);  // volume
    out.push_back(0);
    out.push_back(0);  // not packed
    out.push_back(0);  // no loop, mono, 8-bit
    put32(out, 8363);  // C-4 speed
    put_text(out, "", 12);
    put_text(out, "test blip", 28);
    put_text(out, "SCRS", 4);
    // The instrument header must come to exactly 80 bytes; any change to its fields has to keep
    // that size.
    if (out.size() - instrument != 80) throw std::runtime_error("instrument header size");

    for (std::size_t p = 0; p < song.patterns.size(); ++p) {
        align();
        // Each pattern begins with a 2-byte length, patched after its rows and counting itself.
        set16(out, pattern_pointers + 2 * p, static_cast<unsigned>(out.size() / 16));
        const std::size_t start = out.size();
        put16(out, 0);
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < song.channels; ++channel) {
                const Event& e = song.patterns[p].cells[row][channel];
                const bool has_note = e.note != -1;
                // Empty cells write nothing; a byte names the channel in its low bits, with 0x20
                // when note and instrument follow and 0x80 when an effect and parameter follow.
                if (!has_note && !e.pattern_break) continue;
                std::uint8_t what = static_cast<std::uint8_t>(channel);
                if (has_note) what |= 0x20;
                if (e.pattern_break) what |= 0x80;
                out.push_back(what);
                if (has_note) {
                    // Note -5 becomes 43, octave 3 and semitone 7, written as 0x37; notes below
                    // -48 would give a negative octave.
                    const int note = e.note + 48;  // C-4 is octave 4
                    out.push_back(static_cast<std::uint8_t>(((note / 12) << 4) | (note % 12)));
                    out.push_back(1);
                }
                if (e.pattern_break) {
                    out.push_back(3);  // command C: break to the next order's row 0
                    out.push_back(0);
                }
            }
            out.push_back(0);  // end of row
        }
        set16(out, start, static_cast<unsigned>(out.size() - start));
    }

    align();
    const std::size_t sample_at = out.size() / 16;
    out[memory_segment] = static_cast<std::uint8_t>(sample_at >> 16);
    set16(out, memory_segment + 1, static_cast<unsigned>(sample_at & 0xFFFF));
    // Adding 128 stores the signed sample as unsigned, matching the header's sample format value
    // 2.
    for (std::int8_t s : song.sample) out.push_back(static_cast<std::uint8_t>(s + 128));
    return out;
}

Song test_song() {
    Song song;
    song.name = "zelkar format test";
    song.channels = 4;
    song.speed = 2;    // 2 ticks a row
    song.tempo = 125;  // 20 ms a tick: 40 ms a row, 80 ms an order of two rows
    const double pi = std::acos(-1.0);
    constexpr int length = 3000;
    // A sine of 32 samples a period at half amplitude, fading linearly to zero over the last 600
    // samples; 3000 bytes is even, as write_mod requires.
    for (int i = 0; i < length; ++i) {
        const double gain = 0.5 * std::min(1.0, (length - i) / 600.0);
        song.sample.push_back(static_cast<std::int8_t>(std::lround(gain * 127.0 * std::sin(2.0 * pi * i / 32.0))));
    }
    const auto empty_pattern = [&song] {
        Pattern p;
        p.cells.assign(64, std::vector<Event>(static_cast<std::size_t>(song.channels)));
        return p;
    };
    // Patterns 0 to 3 each play one note on channel 0 at these semitone offsets and break at row
    // 1, so each lasts two rows, 80 ms.
    const int steps[4] = {0, 4, 7, 12};
    for (int step : steps) {
        Pattern p = empty_pattern();
        p.cells[0][0].note = step;
        p.cells[1][1].pattern_break = true;  // on to the next order after two rows
        song.patterns.push_back(p);
    }
    // The closing pattern breaks at row 15, so it plays 16 rows: 640 ms at 40 ms a row.
    Pattern last = empty_pattern();
    last.cells[0][0].note = -12;
    last.cells[0][1].note = -5;
    last.cells[15][1].pattern_break = true;
    song.patterns.push_back(last);
    // Orders 0 to 58 cycle patterns 0 to 3 and order 59 plays the closing pattern, 60 orders in
    // all.
    for (int i = 0; i < 59; ++i) song.orders.push_back(static_cast<std::uint8_t>(i % 4));
    song.orders.push_back(4);
    return song;
}

}  // namespace formats

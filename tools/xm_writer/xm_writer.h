// Writer for the Extended Module (XM) tracker format, version 0x0104.
//
// A Module holds patterns of Note cells, an order list and instruments with
// one 16-bit sample each. write_xm() turns it into the file's bytes;
// write_xm_file() stores them under a temporary name and renames it into
// place, so a reader never sees a half-written module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xm {

// Note numbers: 1 is C-0, 49 is C-4, 96 is B-7; 97 releases the note.
constexpr std::uint8_t no_note = 0;
constexpr std::uint8_t key_off = 97;
constexpr std::uint8_t note_c4 = 49;

// One cell of a pattern. Zero in a field means "nothing there". The volume
// column takes the format's own codes (0x10 + v sets volume v of 0..64,
// 0xC0 + p sets a coarse panning, and so on).
struct Note {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;

    bool empty() const { return note == 0 && instrument == 0 && volume == 0 && effect == 0 && param == 0; }
    bool operator==(const Note&) const = default;
};

// Volume column code that sets volume v (0..64).
constexpr std::uint8_t set_volume(int v) { return static_cast<std::uint8_t>(0x10 + v); }

struct Pattern {
    int rows = 64;
    int channels = 0;
    std::vector<Note> cells;  // row-major: rows x channels

    Pattern() = default;
    Pattern(int row_count, int channel_count)
        : rows(row_count), channels(channel_count),
          cells(static_cast<std::size_t>(row_count) * static_cast<std::size_t>(channel_count)) {}

    Note& at(int row, int channel) { return cells.at(static_cast<std::size_t>(row * channels + channel)); }
    const Note& at(int row, int channel) const {
        return cells.at(static_cast<std::size_t>(row * channels + channel));
    }
};

enum class LoopType : std::uint8_t { none = 0, forward = 1, ping_pong = 2 };

// Mono 16-bit sample. Loop start and length count sample frames.
struct Sample {
    std::string name;
    std::vector<std::int16_t> data;
    LoopType loop = LoopType::none;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;
    std::uint8_t volume = 64;      // 0..64
    std::uint8_t panning = 128;    // 0 left .. 255 right
    std::int8_t relative_note = 0; // semitones added to the played note
    std::int8_t finetune = 0;      // 1/128 semitone steps
};

struct EnvelopePoint {
    std::uint16_t tick = 0;   // position in ticks, rising from point to point
    std::uint8_t value = 0;   // 0..64
};

// Volume envelope; enabled when it has points. Indices -1 mean "not used".
struct Envelope {
    std::vector<EnvelopePoint> points;  // at most 12
    int sustain = -1;
    int loop_start = -1;
    int loop_end = -1;
};

struct Instrument {
    std::string name;
    Sample sample;
    Envelope volume_envelope;
    std::uint16_t fadeout = 0;  // 0..0xFFF, applied after key-off
};

struct Module {
    std::string name;
    std::string tracker = "zelkar xm writer";
    int channels = 8;          // even, 2..32
    int tempo = 6;             // ticks per row, 1..31
    int bpm = 125;             // 32..255
    int restart = 0;           // order position the song loops back to
    bool linear_frequencies = true;
    std::vector<std::uint8_t> orders;  // pattern numbers, 1..256 entries
    std::vector<Pattern> patterns;     // 1..256, each 1..256 rows
    std::vector<Instrument> instruments;  // 0..128
};

// Raised for a module the format cannot hold; the message says what.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The module as XM bytes. Names longer than their fields are cut.
std::vector<std::uint8_t> write_xm(const Module& module);

// Writes the module to `path` through a temporary file in the same folder.
// Returns false and fills `error` (when given) on any failure; the target is
// then left as it was.
bool write_xm_file(const Module& module, const std::string& path, std::string* error = nullptr);

// Delta coding of 16-bit sample data as the format stores it.
std::vector<std::int16_t> delta_encode(const std::vector<std::int16_t>& samples);

}  // namespace xm

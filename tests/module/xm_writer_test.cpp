// The XM writer: byte layout of header, patterns, instruments and samples,
// rejection of modules the format cannot hold, the file writer, and a round
// trip through libopenmpt that plays what was written.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "xm_writer.h"

namespace {

// Little-endian readers for the file's 16- and 32-bit fields. vector::at throws on a read past the
// end, so a short file fails the test instead of reading stray memory.
unsigned u16_at(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u16_at(b, at) | (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}
// Takes the bytes as they are, NUL padding included, so a padded name compares against a string
// that holds its zeros.
std::string text_at(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Sine of `period` samples, quarter volume, with short fades at both ends.
std::vector<std::int16_t> sine(int length, double period) {
    std::vector<std::int16_t> s;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < length; ++i) {
        // 8000 is about a quarter of full scale. The gain ramps linearly over the first and last
        // 64 samples, e.g. 4000 at i = 32, so the sample starts at zero and ends near it.
        double g = 8000.0;
        if (i < 64) g *= i / 64.0;
        if (i > length - 64) g *= (length - i) / 64.0;
        s.push_back(static_cast<std::int16_t>(std::lround(g * std::sin(2.0 * pi * i / period))));
    }
    return s;
}

// Two channels, one 4-row pattern played twice, one instrument.
xm::Module small_module() {
    xm::Module m;
    m.name = "layout";
    m.tracker = "tests";
    m.channels = 2;
    m.tempo = 5;
    m.bpm = 140;
    // Pattern takes rows then channels, and at() takes row then channel. Each cell lists note,
    // instrument, volume column, effect and parameter, the order the packing test writes them in.
    xm::Pattern p(4, 2);
    p.at(0, 0) = {xm::note_c4, 1, xm::set_volume(32), 0, 0};
    m.patterns.push_back(p);
    // With two orders, restart 2 is the first out-of-range value in the rejection test, and an
    // order of 1 points to a missing pattern.
    m.orders = {0, 0};
    xm::Instrument ins;
    ins.name = "sine";
    ins.sample.name = "sine sample";
    ins.sample.data = sine(2000, 32.0);
    m.instruments.push_back(ins);
    return m;
}

// The fixed part before the header-size field runs to offset 60. The 276 bytes counted from there
// are the size field itself, eight 16-bit fields and the 256-byte order table, which ends at 335.
constexpr std::size_t patterns_at = 336;  // 60 + header size 276

TEST(XmWriter, HeaderFields) {
    xm::Module m = small_module();
    m.orders = {0, 0, 0};
    m.restart = 1;
    const auto b = xm::write_xm(m);
    EXPECT_EQ(text_at(b, 0, 17), "Extended Module: ");
    // A name shorter than 20 bytes is padded with zeros to fill the field.
    EXPECT_EQ(text_at(b, 17, 20), std::string("layout") + std::string(14, '\0'));
    EXPECT_EQ(b[37], 0x1A);
    EXPECT_EQ(text_at(b, 38, 5), "tests");
    EXPECT_EQ(u16_at(b, 58), 0x0104u);
    EXPECT_EQ(u32_at(b, 60), 276u);
    EXPECT_EQ(u16_at(b, 64), 3u);    // song length
    EXPECT_EQ(u16_at(b, 66), 1u);    // restart
    EXPECT_EQ(u16_at(b, 68), 2u);    // channels
    EXPECT_EQ(u16_at(b, 70), 1u);    // patterns
    EXPECT_EQ(u16_at(b, 72), 1u);    // instruments
    EXPECT_EQ(u16_at(b, 74), 1u);    // linear frequency table
    EXPECT_EQ(u16_at(b, 76), 5u);    // tempo
    EXPECT_EQ(u16_at(b, 78), 140u);  // bpm
    // The order table always takes 256 bytes; with three orders of pattern 0, every byte of it is
    // zero.
    for (std::size_t i = 80; i < patterns_at; ++i) ASSERT_EQ(b[i], 0) << i;
    // 9 is the pattern header length: this length field, the packing type, the row count and the
    // packed size.
    EXPECT_EQ(u32_at(b, patterns_at), 9u);  // first pattern header follows the order table

    m.linear_frequencies = false;
    m.name = "a name longer than twenty characters";
    const auto c = xm::write_xm(m);
    EXPECT_EQ(u16_at(c, 74), 0u);
    // A longer name is cut to 20 bytes with no terminator, and byte 37 still holds 0x1A.
    EXPECT_EQ(text_at(c, 17, 20), "a name longer than t");
    EXPECT_EQ(c[37], 0x1A);
}

TEST(XmWriter, OrderTable) {
    xm::Module m = small_module();
    m.patterns.push_back(xm::Pattern(2, 2));
    // 256 orders, the most the table holds, fill it from offset 80 to 335 with no byte left over.
    m.orders.assign(256, 1);
    m.orders[0] = 0;
    const auto b = xm::write_xm(m);
    EXPECT_EQ(u16_at(b, 64), 256u);
    EXPECT_EQ(b[80], 0);
    EXPECT_EQ(b[81], 1);
    EXPECT_EQ(b[335], 1);
}

// A packed cell starts with a byte whose top bit is set and whose low bits say which fields
// follow: 1 note, 2 instrument, 4 volume, 8 effect, 16 parameter. A cell with all five is written
// as plain bytes instead, its first byte being the note. Zero fields are left out, so an arpeggio
// with parameter 0x37 becomes 0x90 0x37, and a key-off, note 97, becomes 0x81 97.
TEST(XmWriter, PatternPacking) {
    xm::Module m = small_module();
    xm::Pattern p(3, 2);
    p.at(0, 0) = {};                                   // empty: 0x80
    p.at(0, 1) = {61, 1, 0x40, 0x0C, 0x20};            // every field: five plain bytes
    p.at(1, 0) = {xm::key_off, 0, 0, 0, 0};            // note only
    p.at(1, 1) = {0, 0, 0, 0x00, 0x37};                // arpeggio: effect 0 is not stored
    p.at(2, 0) = {0, 1, 0x30, 0, 0};                   // instrument and volume
    p.at(2, 1) = {0, 0, 0, 0x0F, 0x03};                // effect and parameter
    m.patterns = {p};
    m.orders = {0};
    const auto b = xm::write_xm(m);
    const std::vector<std::uint8_t> packed = {
        0x80,
        61, 1, 0x40, 0x0C, 0x20,
        0x81, 97,
        0x90, 0x37,
        0x86, 1, 0x30,
        0x98, 0x0F, 0x03,
    };
    EXPECT_EQ(u32_at(b, patterns_at), 9u);
    EXPECT_EQ(b[patterns_at + 4], 0);  // packing type
    EXPECT_EQ(u16_at(b, patterns_at + 5), 3u);
    // The packed size counts only the cell bytes after the 9-byte header, 16 here.
    EXPECT_EQ(u16_at(b, patterns_at + 7), packed.size());
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + patterns_at + 9, b.begin() + patterns_at + 9 + packed.size()),
              packed);
    // The instrument follows right after the packed data.
    EXPECT_EQ(u32_at(b, patterns_at + 9 + packed.size()), 263u);
}

// Each value is the sample minus the one before, starting from 0, wrapped to 16 bits. 32767 -
// (-100) = 32867 becomes -32669, and -32768 - 32767 = -65535 becomes 1.
TEST(XmWriter, DeltaCoding) {
    const std::vector<std::int16_t> samples = {0, 100, -100, 32767, -32768, 5, 5};
    const std::vector<std::int16_t> deltas = {0, 100, -200, -32669, 1, -32763, 0};
    EXPECT_EQ(xm::delta_encode(samples), deltas);
    EXPECT_TRUE(xm::delta_encode({}).empty());
}

TEST(XmWriter, InstrumentAndSampleHeaders) {
    xm::Module m = small_module();
    xm::Instrument& ins = m.instruments[0];
    ins.sample.data = {0, 100, -100, 32767};
    ins.sample.loop = xm::LoopType::ping_pong;
    ins.sample.loop_start = 1;
    ins.sample.loop_length = 3;
    ins.sample.volume = 50;
    ins.sample.panning = 200;
    ins.sample.relative_note = -12;
    ins.sample.finetune = -5;
    ins.volume_envelope.points = {{0, 0}, {4, 64}, {20, 32}, {40, 0}};
    ins.volume_envelope.sustain = 2;
    ins.fadeout = 0x300;
    const auto b = xm::write_xm(m);
    // Pattern 0 has 4 rows of 2 channels. The first cell is 0x87 plus three bytes and the other
    // seven cells are single 0x80 bytes, so the pattern data is 11 bytes and the instrument starts
    // right after it.
    const std::size_t at = patterns_at + 9 + 4;  // one cell with note, instrument, volume: 0x87 + 3 bytes
    ASSERT_EQ(u16_at(b, patterns_at + 7), 4u + 7u);  // plus seven empty cells
    const std::size_t ins_at = patterns_at + 9 + 11;
    ASSERT_EQ(b[at], 0x80);
    // 263 is the instrument header size, which covers everything up to the sample header. The
    // sample count sits after the size field, the 22-byte name and a type byte.
    EXPECT_EQ(u32_at(b, ins_at), 263u);
    EXPECT_EQ(text_at(b, ins_at + 4, 4), "sine");
    EXPECT_EQ(u16_at(b, ins_at + 27), 1u);    // samples
    EXPECT_EQ(u32_at(b, ins_at + 29), 40u);   // sample header size
    // Volume envelope points start at offset 129, each a 16-bit tick then a 16-bit value: point 1
    // is at 133 and 135, and point 3's tick is at 141.
    EXPECT_EQ(u16_at(b, ins_at + 129), 0u);   // envelope point 0: tick, value
    EXPECT_EQ(u16_at(b, ins_at + 133), 4u);
    EXPECT_EQ(u16_at(b, ins_at + 135), 64u);
    EXPECT_EQ(u16_at(b, ins_at + 141), 40u);
    EXPECT_EQ(b[ins_at + 225], 4);  // volume envelope points
    EXPECT_EQ(b[ins_at + 227], 2);  // sustain point
    // Flag bit 0 turns the envelope on, and bit 1 turns on the sustain point.
    EXPECT_EQ(b[ins_at + 233], 3);  // on + sustain
    EXPECT_EQ(u16_at(b, ins_at + 239), 0x300u);
    const std::size_t s = ins_at + 263;
    // Lengths and loop bounds are stored in bytes, so 16-bit data doubles the counts: 4 samples
    // are 8 bytes, loop start 1 is 2, and length 3 is 6.
    EXPECT_EQ(u32_at(b, s), 8u);      // length in bytes
    EXPECT_EQ(u32_at(b, s + 4), 2u);  // loop start in bytes
    EXPECT_EQ(u32_at(b, s + 8), 6u);  // loop length in bytes
    EXPECT_EQ(b[s + 12], 50);
    EXPECT_EQ(static_cast<std::int8_t>(b[s + 13]), -5);
    // The low two bits hold the loop type, 2 for ping-pong, and 0x10 marks 16-bit data.
    EXPECT_EQ(b[s + 14], 0x12);  // ping-pong, 16-bit
    EXPECT_EQ(b[s + 15], 200);
    EXPECT_EQ(static_cast<std::int8_t>(b[s + 16]), -12);
    EXPECT_EQ(text_at(b, s + 18, 11), "sine sample");
    const std::size_t data = s + 40;
    // The 40-byte sample header ends the headers. The delta-coded data 0, 100, -200, -32669
    // follows and ends the file.
    ASSERT_EQ(b.size(), data + 8);
    EXPECT_EQ(u16_at(b, data + 2), 100u);
    EXPECT_EQ(u16_at(b, data + 4), static_cast<std::uint16_t>(-200));
    EXPECT_EQ(u16_at(b, data + 6), static_cast<std::uint16_t>(-32669));
}

// Each case changes one field of a module that writes fine, mostly one step past an accepted
// value. 256 orders pass in OrderTable and 257 fail, and the loop starting at 1500 with length 501
// ends one sample past the 2000 written.
TEST(XmWriter, RejectsWhatTheFormatCannotHold) {
    const std::vector<std::pair<const char*, std::function<void(xm::Module&)>>> cases = {
        {"odd channel count", [](xm::Module& m) { m.channels = 3; }},
        {"too many channels", [](xm::Module& m) { m.channels = 34; }},
        {"no orders", [](xm::Module& m) { m.orders.clear(); }},
        {"257 orders", [](xm::Module& m) { m.orders.assign(257, 0); }},
        {"order to a missing pattern", [](xm::Module& m) { m.orders.push_back(1); }},
        {"restart past the orders", [](xm::Module& m) { m.restart = 2; }},
        {"tempo 0", [](xm::Module& m) { m.tempo = 0; }},
        {"bpm 31", [](xm::Module& m) { m.bpm = 31; }},
        {"pattern of 257 rows", [](xm::Module& m) { m.patterns[0] = xm::Pattern(257, 2); }},
        {"pattern with other channel count", [](xm::Module& m) { m.patterns[0] = xm::Pattern(4, 4); }},
        {"note 98", [](xm::Module& m) { m.patterns[0].at(1, 1).note = 98; }},
        {"missing instrument", [](xm::Module& m) { m.patterns[0].at(1, 1).instrument = 2; }},
        {"loop past the end", [](xm::Module& m) {
             m.instruments[0].sample.loop = xm::LoopType::forward;
             m.instruments[0].sample.loop_start = 1500;
             m.instruments[0].sample.loop_length = 501;
         }},
        {"empty loop", [](xm::Module& m) { m.instruments[0].sample.loop = xm::LoopType::forward; }},
        {"sample volume 65", [](xm::Module& m) { m.instruments[0].sample.volume = 65; }},
        {"13 envelope points", [](xm::Module& m) {
             for (std::uint16_t k = 0; k < 13; ++k) m.instruments[0].volume_envelope.points.push_back({k, 10});
         }},
        {"envelope ticks not rising", [](xm::Module& m) { m.instruments[0].volume_envelope.points = {{5, 10}, {5, 20}}; }},
        {"envelope value 65", [](xm::Module& m) { m.instruments[0].volume_envelope.points = {{0, 65}}; }},
        {"sustain beyond the points", [](xm::Module& m) {
             m.instruments[0].volume_envelope.points = {{0, 64}};
             m.instruments[0].volume_envelope.sustain = 1;
         }},
        {"fadeout 0x1000", [](xm::Module& m) { m.instruments[0].fadeout = 0x1000; }},
    };
    // The unchanged module must write, so each throw below comes from its one change.
    EXPECT_NO_THROW(xm::write_xm(small_module()));
    for (const auto& [what, spoil] : cases) {
        xm::Module m = small_module();
        spoil(m);
        EXPECT_THROW(xm::write_xm(m), xm::FormatError) << what;
    }
}

TEST(XmWriter, FileWriterReplacesWholeFileOrNothing) {
    // The seed in the name keeps apart the directories of runs with different seeds.
    const auto dir = std::filesystem::temp_directory_path() / ("xm_writer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.xm").string();
    {
        std::ofstream old(path);
        old << "old";
    }
    std::string error;
    ASSERT_TRUE(xm::write_xm_file(small_module(), path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, xm::write_xm(small_module()));
    // A directory holding only out.xm shows the write left no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

    xm::Module bad = small_module();
    bad.channels = 5;
    EXPECT_FALSE(xm::write_xm_file(bad, path, &error));
    EXPECT_NE(error.find("channel"), std::string::npos);
    // The failed write must leave the earlier file whole: its size is still that of the good
    // module.
    EXPECT_EQ(std::filesystem::file_size(path), got.size());

    error.clear();
    // A path in a missing directory must return false with a message.
    EXPECT_FALSE(xm::write_xm_file(small_module(), (dir / "missing" / "out.xm").string(), &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// Renders `seconds` of the module as mono-summed floats at 44100 Hz.
std::vector<float> render(openmpt::module& mod, double seconds) {
    // Reads in blocks of at most 1024 frames until the wanted length or the end of the song, then
    // cuts the buffer to what was read. After the loop, left holds left plus right.
    std::vector<float> left(static_cast<std::size_t>(seconds * 44100)), right(left.size());
    std::size_t done = 0;
    while (done < left.size()) {
        const std::size_t n = mod.read(44100, std::min<std::size_t>(1024, left.size() - done), left.data() + done,
                                       right.data() + done);
        if (n == 0) break;
        done += n;
    }
    left.resize(done);
    for (std::size_t i = 0; i < done; ++i) left[i] += right[i];
    return left;
}

float peak(const std::vector<float>& v, double from, double to) {
    float p = 0;
    // The window in seconds becomes sample indices and stops at the buffer's end, so a window past
    // a short rendering only sees less.
    for (std::size_t i = static_cast<std::size_t>(from * 44100); i < static_cast<std::size_t>(to * 44100) && i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(XmWriterRoundTrip, LibopenmptReadsWhatWasWritten) {
    xm::Module m = small_module();
    // Pattern 1 has 7 rows, so row counts must come back per pattern. The F03 on row 3 sets speed
    // 3 from then on, and effect 8 with 0x80 sets panning.
    m.patterns.push_back(xm::Pattern(7, 2));
    m.patterns[1].at(3, 1) = {xm::key_off, 0, 0, 0x0F, 0x03};
    m.patterns[1].at(5, 0) = {xm::note_c4 + 7, 1, 0, 0x08, 0x80};
    m.orders = {0, 1, 0};
    m.restart = 0;
    // A renamed copy of the first instrument, so the two differ only by name.
    m.instruments.push_back(m.instruments[0]);
    m.instruments[1].name = "second";
    const auto bytes = xm::write_xm(m);
    openmpt::module mod(bytes);
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_EQ(mod.get_metadata("title"), "layout");
    EXPECT_EQ(mod.get_num_orders(), 3);
    EXPECT_EQ(mod.get_num_patterns(), 2);
    EXPECT_EQ(mod.get_num_channels(), 2);
    EXPECT_EQ(mod.get_num_instruments(), 2);
    EXPECT_EQ(mod.get_order_pattern(1), 1);
    EXPECT_EQ(mod.get_pattern_num_rows(0), 4);
    EXPECT_EQ(mod.get_pattern_num_rows(1), 7);
    EXPECT_EQ(mod.get_instrument_names().at(1), "second");
    EXPECT_EQ(mod.get_sample_names().at(0), "sine sample");
    // libopenmpt numbers notes one octave above the format (its C-5 is C-4 here).
    using openmpt::module;
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, module::command_note), xm::note_c4 + 12);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, module::command_instrument), 1);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, module::command_volume), 32);
    // Each field is shown as note, instrument, volume column and effect, with dots for empty
    // fields; a key-off shows as ===.
    EXPECT_EQ(mod.format_pattern_row_channel(1, 3, 1, 0), "=== .. .. F03");
    EXPECT_EQ(mod.format_pattern_row_channel(1, 5, 0, 0), "G-5 01 .. 880");
    // 4 rows at 5 ticks, then pattern 1 switches to 3 ticks a row at its row 3:
    // (20 + 15 + 12 + 12) ticks of 2.5 / 140 s.
    EXPECT_NEAR(mod.get_duration_seconds(), 59 * 2.5 / 140, 1e-3);
}

// A sine sample with a 100-sample period, tuned with relative note and
// finetune so that C-4 plays it at 44100 Hz: the rendered tone is 441 Hz.
// Wrong delta coding, tuning or frequency table would all move or spoil it.
TEST(XmWriterRoundTrip, SampleDataAndTuningSoundAsWritten) {
    xm::Module m = small_module();
    xm::Instrument& ins = m.instruments[0];
    // 44100 samples at a 100-sample period, played at about 44100 Hz, make a second of 441 Hz
    // tone, so it outlasts the 0.6 s rendered.
    ins.sample.data = sine(44100, 100.0);
    ins.sample.relative_note = 28;  // 8363 Hz * 2^((28 + 100/128) / 12) = 44094 Hz
    ins.sample.finetune = 100;
    m.patterns[0] = xm::Pattern(64, 2);
    m.patterns[0].at(0, 0) = {xm::note_c4, 1, 0, 0, 0};
    m.orders = {0};
    openmpt::module mod(xm::write_xm(m));
    const auto out = render(mod, 0.6);
    int crossings = 0;
    // Counting starts at 0.1 s, past the fade-in, and runs 0.5 s. Each period crosses zero twice,
    // so crossings / 2 / 0.5 is the frequency: about 441 crossings for the 440.9 Hz the tuning
    // gives.
    for (std::size_t i = 4410 + 1; i < 4410 + 22050; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 0.5, 441.0, 3.0);
}

// Looping keeps a short sample sounding; a volume envelope shapes it; a
// key-off after a sustain point lets it fade out.
TEST(XmWriterRoundTrip, LoopEnvelopeAndKeyOffShapeTheSound) {
    struct Case {
        const char* what;
        bool loop;
        xm::Envelope envelope;
        bool key_off;
        bool loud_late;  // still sounding 0.5 s in
    };
    // At tempo 5 and bpm 140, a tick is about 17.9 ms and a row about 89 ms. The falling envelope
    // reaches zero after 10 ticks, about 0.18 s. The released envelope falls from tick 5 to tick
    // 20 after the key-off on row 1, ending near 0.36 s, before the 0.5 s window.
    const std::vector<Case> cases = {
        {"one-shot ends with its data", false, {}, false, false},
        {"forward loop sounds on", true, {}, false, true},
        {"envelope falls to zero", true, {{{0, 64}, {10, 0}}, -1, -1, -1}, false, false},
        {"sustain holds without key-off", true, {{{0, 64}, {5, 64}, {20, 0}}, 1, -1, -1}, false, true},
        {"key-off releases the sustain", true, {{{0, 64}, {5, 64}, {20, 0}}, 1, -1, -1}, true, false},
    };
    for (const Case& c : cases) {
        xm::Module m = small_module();
        xm::Instrument& ins = m.instruments[0];
        ins.sample.data = sine(4410, 32.0);  // 0.1 s at C-4 with this tuning... plays ~0.53 s at 8363 Hz
        ins.sample.data.resize(1600);        // cut to ~0.19 s at C-4
        ins.sample.relative_note = 0;
        if (c.loop) {
            ins.sample.loop = xm::LoopType::forward;
            ins.sample.loop_start = 640;
            // The loop runs from 640 to 1280, inside the cut sample, and starting and ending on a
            // period boundary joins the wave without a step.
            ins.sample.loop_length = 640;  // whole periods: 20 x 32
        }
        ins.volume_envelope = c.envelope;
        m.patterns[0] = xm::Pattern(64, 2);
        m.patterns[0].at(0, 0) = {xm::note_c4, 1, 0, 0, 0};
        if (c.key_off) m.patterns[0].at(1, 0) = {xm::key_off, 0, 0, 0, 0};
        m.orders = {0};
        openmpt::module mod(xm::write_xm(m));
        const auto out = render(mod, 0.8);
        // Output here is left plus right. 0.05 marks sound and 0.001 silence; the one-shot falls
        // silent after its 0.19 s of data.
        EXPECT_GT(peak(out, 0.0, 0.1), 0.05f) << c.what;
        if (c.loud_late) {
            EXPECT_GT(peak(out, 0.5, 0.7), 0.05f) << c.what;
        } else {
            EXPECT_LT(peak(out, 0.5, 0.7), 0.001f) << c.what;
        }
    }
}

}  // namespace

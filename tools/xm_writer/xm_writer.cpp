/*
 * Turns a Module into the bytes of an Extended Module file and writes it to disk. write_xm first
 * runs check, which throws FormatError at the first broken rule. It then appends the file header,
 * the order table, each pattern and each instrument, in that order, through the little-endian
 * Bytes builder. Every instrument carries exactly one 16-bit sample with delta-encoded data.
 * write_xm_file turns a FormatError into false plus a message, and writes through a temporary file
 * that is renamed over the target.
 */
#include "xm_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace xm {
namespace {

// The 60 bytes before this field hold the signature, name, 0x1A, tracker name and version; after
// it come a 4-byte size, eight u16 fields and the 256-byte order table, so 4 + 16 + 256 = 276.
constexpr std::uint32_t header_size = 276;            // counted from offset 60
// write_instrument writes 241 bytes of fields, then pads with 22 reserved zeros to reach this
// size, so adding a field there means shrinking the padding.
constexpr std::uint32_t instrument_header_size = 263;  // with one sample
constexpr std::uint32_t sample_header_size = 40;
constexpr int max_envelope_points = 12;

// Appends every value little-endian, so u32(0x12345678) adds 78 56 34 12; take moves the buffer
// out, so it is called once, at the end.
class Bytes {
public:
    void u8(unsigned v) { out_.push_back(static_cast<std::uint8_t>(v & 0xFFu)); }
    void u16(unsigned v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFFu);
        u16(v >> 16);
    }
    // Fixed-width text field, cut or padded with zero bytes.
    void text(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    std::size_t size() const { return out_.size(); }
    void put_u16_at(std::size_t at, unsigned v) {
        out_[at] = static_cast<std::uint8_t>(v & 0xFFu);
        out_[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFFu);
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

void require(bool ok, const std::string& what) {
    if (!ok) throw FormatError(what);
}

// Rejects what the writer would otherwise truncate or misencode. Counts must fit their u16 and u8
// fields, and every order must name an existing pattern. Instrument numbers in cells are 1-based
// with 0 meaning none, so a cell may hold instruments.size(); messages number instruments from 1
// to match.
void check(const Module& m) {
    require(m.channels >= 2 && m.channels <= 32 && m.channels % 2 == 0, "channel count must be even, 2..32");
    require(m.tempo >= 1 && m.tempo <= 31, "tempo must be 1..31 ticks per row");
    require(m.bpm >= 32 && m.bpm <= 255, "bpm must be 32..255");
    require(!m.orders.empty() && m.orders.size() <= 256, "order list must have 1..256 entries");
    require(!m.patterns.empty() && m.patterns.size() <= 256, "pattern count must be 1..256");
    require(m.instruments.size() <= 128, "at most 128 instruments");
    require(m.restart >= 0 && static_cast<std::size_t>(m.restart) < m.orders.size(),
            "restart position must lie in the order list");
    for (std::uint8_t o : m.orders) require(o < m.patterns.size(), "order refers to a missing pattern");
    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        const Pattern& pat = m.patterns[p];
        const std::string which = "pattern " + std::to_string(p) + ": ";
        require(pat.rows >= 1 && pat.rows <= 256, which + "rows must be 1..256");
        require(pat.channels == m.channels, which + "channel count differs from the module's");
        require(pat.cells.size() == static_cast<std::size_t>(pat.rows) * static_cast<std::size_t>(pat.channels),
                which + "cell count is not rows x channels");
        for (const Note& n : pat.cells) {
            require(n.note <= key_off, which + "note out of range");
            require(n.instrument <= m.instruments.size(), which + "instrument out of range");
        }
    }
    for (std::size_t i = 0; i < m.instruments.size(); ++i) {
        const Instrument& ins = m.instruments[i];
        const std::string which = "instrument " + std::to_string(i + 1) + ": ";
        const Sample& s = ins.sample;
        require(s.volume <= 64, which + "sample volume must be 0..64");
        // Sample data and loops are counted in 16-bit frames and written doubled as byte counts,
        // so this bound keeps size x 2 within 31 bits.
        require(s.data.size() < 0x7FFFFFFFu / 2, which + "sample too long");
        if (s.loop != LoopType::none) {
            // Written as length <= size - start, so the test cannot overflow; start 10 with length
            // 6 on 16 frames passes, length 7 fails.
            require(s.loop_length > 0 && s.loop_start < s.data.size() &&
                        s.loop_length <= s.data.size() - s.loop_start,
                    which + "loop lies outside the sample");
        }
        const Envelope& e = ins.volume_envelope;
        const int count = static_cast<int>(e.points.size());
        require(count <= max_envelope_points, which + "at most 12 envelope points");
        for (int k = 0; k < count; ++k) {
            require(e.points[static_cast<std::size_t>(k)].value <= 64, which + "envelope value must be 0..64");
            if (k > 0) {
                require(e.points[static_cast<std::size_t>(k)].tick > e.points[static_cast<std::size_t>(k - 1)].tick,
                        which + "envelope ticks must rise");
            }
        }
        // A negative envelope index means unused. Sustain and the loop ends must each be unused or
        // name an existing point, and the loop ends are set together, so -1/-1 passes and -1/3
        // fails.
        require(e.sustain < count && e.loop_start < count && e.loop_end < count,
                which + "envelope index beyond its points");
        require((e.loop_start < 0) == (e.loop_end < 0) && e.loop_start <= e.loop_end,
                which + "envelope loop needs start <= end");
        require(ins.fadeout <= 0xFFF, which + "fadeout must be 0..0xFFF");
    }
}

// The packed size is written as 0 and back-patched once the cells are out. A cell takes at most 5
// bytes, so 256 rows x 32 channels is at most 40960 bytes, within the 16-bit field.
void write_pattern(Bytes& b, const Pattern& pat) {
    b.u32(9);  // pattern header length
    b.u8(0);   // packing type
    b.u16(static_cast<unsigned>(pat.rows));
    const std::size_t size_at = b.size();
    b.u16(0);  // packed size, filled in below
    const std::size_t start = b.size();
    for (const Note& n : pat.cells) {
        const bool all = n.note && n.instrument && n.volume && n.effect && n.param;
        if (all) {
            // Every field present: the plain five bytes are shorter than packed.
            b.u8(n.note);
            b.u8(n.instrument);
            b.u8(n.volume);
            b.u8(n.effect);
            b.u8(n.param);
            continue;
        }
        // Packed form: a mask byte with 0x80 set and one bit per present field, then only those
        // fields. A cell with just note and volume becomes 0x85, note, volume; an empty cell is
        // the single byte 0x80.
        unsigned mask = 0x80;
        if (n.note) mask |= 0x01;
        if (n.instrument) mask |= 0x02;
        if (n.volume) mask |= 0x04;
        if (n.effect) mask |= 0x08;
        if (n.param) mask |= 0x10;
        b.u8(mask);
        if (n.note) b.u8(n.note);
        if (n.instrument) b.u8(n.instrument);
        if (n.volume) b.u8(n.volume);
        if (n.effect) b.u8(n.effect);
        if (n.param) b.u8(n.param);
    }
    b.put_u16_at(size_at, static_cast<unsigned>(b.size() - start));
}

void write_instrument(Bytes& b, const Instrument& ins) {
    const Envelope& env = ins.volume_envelope;
    b.u32(instrument_header_size);
    b.text(ins.name, 22);
    b.u8(0);   // type
    b.u16(1);  // one sample
    b.u32(sample_header_size);
    b.zeros(96);  // every note plays sample 0
    for (int k = 0; k < max_envelope_points; ++k) {
        if (k < static_cast<int>(env.points.size())) {
            b.u16(env.points[static_cast<std::size_t>(k)].tick);
            b.u16(env.points[static_cast<std::size_t>(k)].value);
        } else {
            b.u32(0);
        }
    }
    b.zeros(48);  // panning envelope points
    b.u8(static_cast<unsigned>(env.points.size()));
    b.u8(0);  // panning envelope points used
    // An unused index is written as 0; it is switched off only through the type byte below.
    b.u8(env.sustain < 0 ? 0u : static_cast<unsigned>(env.sustain));
    b.u8(env.loop_start < 0 ? 0u : static_cast<unsigned>(env.loop_start));
    b.u8(env.loop_end < 0 ? 0u : static_cast<unsigned>(env.loop_end));
    b.zeros(3);  // panning envelope sustain and loop
    // Bit 1 enables the envelope, 2 its sustain and 4 its loop; with no points the type stays 0.
    unsigned type = 0;
    if (!env.points.empty()) {
        type = 1;
        if (env.sustain >= 0) type |= 2;
        if (env.loop_start >= 0) type |= 4;
    }
    b.u8(type);
    b.u8(0);      // panning envelope type
    b.zeros(4);   // auto-vibrato type, sweep, depth, rate
    b.u16(ins.fadeout);
    b.zeros(instrument_header_size - 241);  // reserved

    const Sample& s = ins.sample;
    const bool looped = s.loop != LoopType::none;
    // Frames are doubled to bytes; an unlooped sample writes zero loop fields, whatever its
    // loop_start holds.
    b.u32(static_cast<std::uint32_t>(s.data.size() * 2));
    b.u32(looped ? s.loop_start * 2 : 0);
    b.u32(looped ? s.loop_length * 2 : 0);
    b.u8(s.volume);
    b.u8(static_cast<std::uint8_t>(s.finetune));
    b.u8(static_cast<unsigned>(s.loop) | 0x10u);  // 16-bit data
    b.u8(s.panning);
    b.u8(static_cast<std::uint8_t>(s.relative_note));
    b.u8(0);  // reserved
    b.text(s.name, 22);
    for (std::int16_t d : delta_encode(s.data)) b.u16(static_cast<std::uint16_t>(d));
}

}  // namespace

// Stores each sample as its difference from the previous one, starting from 0. Unsigned 16-bit
// arithmetic makes large jumps wrap instead of overflowing: {100, -32768} becomes {100, 32668},
// because -32868 wraps by 65536. Summing the deltas modulo 65536 gives the samples back.
std::vector<std::int16_t> delta_encode(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> out;
    out.reserve(samples.size());
    std::uint16_t previous = 0;
    for (std::int16_t s : samples) {
        const auto now = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(now - previous)));
        previous = now;
    }
    return out;
}

std::vector<std::uint8_t> write_xm(const Module& m) {
    check(m);
    Bytes b;
    b.text("Extended Module: ", 17);
    b.text(m.name, 20);
    b.u8(0x1A);
    b.text(m.tracker, 20);
    b.u16(0x0104);
    b.u32(header_size);
    b.u16(static_cast<unsigned>(m.orders.size()));
    b.u16(static_cast<unsigned>(m.restart));
    b.u16(static_cast<unsigned>(m.channels));
    b.u16(static_cast<unsigned>(m.patterns.size()));
    b.u16(static_cast<unsigned>(m.instruments.size()));
    b.u16(m.linear_frequencies ? 1u : 0u);
    b.u16(static_cast<unsigned>(m.tempo));
    b.u16(static_cast<unsigned>(m.bpm));
    // The order table always takes 256 bytes, padded with 0; the song length written above tells
    // readers how many entries count.
    for (std::size_t i = 0; i < 256; ++i) b.u8(i < m.orders.size() ? m.orders[i] : 0u);
    for (const Pattern& p : m.patterns) write_pattern(b, p);
    for (const Instrument& ins : m.instruments) write_instrument(b, ins);
    return b.take();
}

// A FormatError touches no file. Otherwise the bytes go to path plus .tmp and the process id,
// which is renamed over path only after a full write and close. Any later failure removes that
// temporary file. Every failure returns false and stores a message when error is non-null.
bool write_xm_file(const Module& module, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    std::vector<std::uint8_t> bytes;
    try {
        bytes = write_xm(module);
    } catch (const FormatError& e) {
        return fail(e.what());
    }
    const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(temp + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // errno is saved before fclose, which may change it, so a short write reports its own cause;
    // if only the close failed, the close's errno is reported.
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        return fail(temp + ": " + std::strerror(written ? errno : write_errno));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int rename_errno = errno;
        std::remove(temp.c_str());
        return fail(path + ": " + std::strerror(rename_errno));
    }
    return true;
}

}  // namespace xm

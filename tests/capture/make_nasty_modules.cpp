// Writes a small corpus of hostile XM modules, each the fixture module with a
// few bytes changed: counts beyond the format's limits that would make a
// player reserve gigabytes for a file of a few hundred kilobytes, structures that
// point outside the file, a sample stored as Ogg Vorbis that claims half a
// gigabyte once decoded, and plain damage; and one module of another format
// that claims gigabytes of patterns. One file name per line on standard
// output.
//
// Usage: make_nasty_modules FIXTURE.xm FOLDER
// The Ogg Vorbis sample is encoded from the fixture's own sample with ffmpeg
// when it is on PATH; otherwise it is a stand-in with the same first bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

unsigned u16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) | (std::uint32_t{u16(b, at + 2)} << 16); }
void put16(Bytes& b, std::size_t at, unsigned v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Where the parts of a module as our writer lays it out begin.
struct Layout {
    std::size_t first_pattern;
    std::size_t first_instrument;
    std::size_t first_sample_header;
    std::size_t first_sample_data;
};

Layout layout_of(const Bytes& m) {
    Layout l{};
    l.first_pattern = 60 + u32(m, 60);
    std::size_t at = l.first_pattern;
    for (unsigned p = 0; p < u16(m, 70); ++p) at += u32(m, at) + u16(m, at + 7);
    l.first_instrument = at;
    l.first_sample_header = at + u32(m, at);
    l.first_sample_data = l.first_sample_header + 40 * u16(m, at + 27);
    return l;
}

// The fixture's first sample, encoded with ffmpeg as Ogg Vorbis; empty if that fails.
Bytes vorbis_of_first_sample(const Bytes& m, const fs::path& work) {
    const Layout l = layout_of(m);
    const std::uint32_t length = u32(m, l.first_sample_header);
    const bool sixteen = (m.at(l.first_sample_header + 14) & 0x10) != 0;
    Bytes wav(44);
    std::uint16_t value = 0;
    for (std::uint32_t i = 0; i + (sixteen ? 1 : 0) < length; i += sixteen ? 2 : 1) {
        const unsigned delta = sixteen ? u16(m, l.first_sample_data + i) : m.at(l.first_sample_data + i) << 8;
        value = static_cast<std::uint16_t>(value + delta);
        wav.push_back(static_cast<std::uint8_t>(value));
        wav.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    const std::uint32_t data = static_cast<std::uint32_t>(wav.size() - 44);
    const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                     1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                     'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::copy(header, header + 44, wav.begin());
    put32(wav, 4, data + 36);
    put32(wav, 40, data);
    write_file(work / "sample.wav", wav);
    const std::string command = "ffmpeg -v error -nostdin -y -i '" + (work / "sample.wav").string() +
                                "' -c:a libvorbis '" + (work / "sample.ogg").string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    fs::remove(work / "sample.wav");
    if (status != 0) return {};
    Bytes ogg = read_file(work / "sample.ogg");
    fs::remove(work / "sample.ogg");
    return ogg;
}

// An MPTM module (the "tpm." flavour of IT): 4000 patterns, every one the
// same 1024 rows with a note in channel 127, so that each is reserved in
// full: 3 GB of cells from a file of 16 kB.
Bytes mptm_with_many_patterns() {
    constexpr unsigned patterns = 4000;
    Bytes m(192);
    std::copy_n("tpm.", 4, m.begin());
    put16(m, 32, 2);         // orders
    put16(m, 38, patterns);
    put16(m, 40, 0x0214);    // made with, compatible with
    put16(m, 42, 0x0214);
    put16(m, 44, 0x0009);    // stereo, linear slides
    m[48] = 128;             // global volume
    m[49] = 48;              // mixing volume
    m[50] = 6;               // speed
    m[51] = 125;             // tempo
    m[52] = 128;             // separation
    for (int c = 0; c < 64; ++c) {
        m[64 + static_cast<std::size_t>(c)] = 32;   // centre
        m[128 + static_cast<std::size_t>(c)] = 64;  // full volume
    }
    m.push_back(0);    // orders: pattern 0, end
    m.push_back(255);
    const std::uint32_t pattern_at = static_cast<std::uint32_t>(m.size() + 4 * patterns);
    for (unsigned p = 0; p < patterns; ++p) {
        m.resize(m.size() + 4);
        put32(m, m.size() - 4, pattern_at);
    }
    const std::uint8_t pattern[] = {4, 0, 0, 4, 0, 0, 0, 0,  // 4 bytes of data, 1024 rows
                                    0xFF, 0x01, 60, 0};       // channel 127: a note; end of row
    m.insert(m.end(), pattern, pattern + sizeof pattern);
    m.resize(m.size() + 4);  // where the tracker's own data would begin: nowhere
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_nasty_modules FIXTURE.xm FOLDER\n");
        return 2;
    }
    const Bytes fixture = read_file(argv[1]);
    const fs::path folder = argv[2];
    fs::create_directories(folder);
    if (fixture.size() < 336 || u16(fixture, 72) == 0) {
        std::fprintf(stderr, "make_nasty_modules: '%s' is not the fixture module\n", argv[1]);
        return 1;
    }
    const Layout l = layout_of(fixture);

    // A sample whose data is Ogg Vorbis: four bytes of decoded size (here
    // 512 MiB, cleared before decoding), then the Ogg pages.
    Bytes ogg = vorbis_of_first_sample(fixture, folder);
    if (ogg.empty()) {
        const char stand_in[] = "OggS\0\2\0\0\0\0\0\0\0\0";
        ogg.assign(stand_in, stand_in + sizeof stand_in);
    }

    // The header claims 65534 patterns; four bytes for each, which libopenmpt
    // wants to see before it starts, follow as zeros: patterns of 64 empty
    // rows each, every one of them reserved in full.
    const auto many_patterns = [](Bytes& m, unsigned channels) {
        put16(m, 68, channels);
        put16(m, 70, 65534);
        m.resize(m.size() + 4 * 65534);
    };

    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"channels-127-patterns-65534.xm", [&](Bytes& m) { many_patterns(m, 127); }},
        {"channels-64-patterns-65534.xm", [&](Bytes& m) { many_patterns(m, 64); }},
        {"patterns-65534.xm", [&](Bytes& m) { many_patterns(m, u16(m, 68)); }},
        {"channels-33.xm", [](Bytes& m) { put16(m, 68, 33); }},
        {"channels-0.xm", [](Bytes& m) { put16(m, 68, 0); }},
        {"instruments-1000.xm", [](Bytes& m) { put16(m, 72, 1000); }},
        {"song-positions-1000.xm", [](Bytes& m) { put16(m, 64, 1000); }},
        {"rows-1024.xm", [&](Bytes& m) { put16(m, l.first_pattern + 5, 1024); }},
        {"samples-200.xm", [&](Bytes& m) { put16(m, l.first_instrument + 27, 200); }},
        {"header-size-outside.xm", [](Bytes& m) { put32(m, 60, 0xFFFFFFC4); }},
        {"header-size-19.xm", [](Bytes& m) { put32(m, 60, 19); }},
        {"pattern-header-outside.xm", [&](Bytes& m) { put32(m, l.first_pattern, 0x7FFFFFFF); }},
        {"version-1.02.xm", [](Bytes& m) { put16(m, 58, 0x0102); }},
        {"ogg-sample.xm",
         [&](Bytes& m) {
             const std::uint32_t length = u32(m, l.first_sample_header);
             Bytes body(4);
             put32(body, 0, 0x1FFFFFFE);
             body.insert(body.end(), ogg.begin(), ogg.end());
             m.erase(m.begin() + static_cast<std::ptrdiff_t>(l.first_sample_data),
                     m.begin() + static_cast<std::ptrdiff_t>(l.first_sample_data + length));
             m.insert(m.begin() + static_cast<std::ptrdiff_t>(l.first_sample_data), body.begin(), body.end());
             put32(m, l.first_sample_header, static_cast<std::uint32_t>(body.size()));
         }},
        {"cut-in-header.xm", [](Bytes& m) { m.resize(79); }},
        {"cut-in-half.xm", [](Bytes& m) { m.resize(m.size() / 2); }},
    };
    for (const Case& c : cases) {
        Bytes module = fixture;
        c.change(module);
        write_file(folder / c.name, module);
        std::printf("%s\n", c.name);
    }
    write_file(folder / "mptm-patterns-4000.mptm", mptm_with_many_patterns());
    std::printf("mptm-patterns-4000.mptm\n");
    return 0;
}

// Plays a module once through with libopenmpt at 44100 Hz and writes a
// 16-bit stereo WAV, for listening to the soundtrack and measuring it.
// Usage: render_wav <module.xm> <output.wav>
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <vector>

namespace {

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <module.xm> <output.wav>\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "render_wav: cannot open %s\n", argv[1]);
            return 1;
        }
        openmpt::module mod(in);
        // With a repeat count of 0, libopenmpt plays the song once and then stops. Without it, the
        // read loop below could run forever on a song that loops back.
        mod.set_repeat_count(0);
        std::vector<std::int16_t> pcm;
        // The buffer holds 1024 stereo frames, each a left and a right int16 sample side by side.
        std::vector<std::int16_t> chunk(2 * 1024);
        for (;;) {
            // The call returns frames, not samples. It returns 0 once the song has ended, which is
            // the only way out of the loop.
            const std::size_t n = mod.read_interleaved_stereo(44100, 1024, chunk.data());
            if (n == 0) break;
            // Copies two samples per frame: a full read of 1024 frames appends 2048 values.
            pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * n));
        }
        std::vector<std::uint8_t> out;
        // Each int16 sample takes two bytes. For example, 10 s gives 441000 frames, 882000 samples
        // and 1764000 bytes.
        const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
        for (char c : {'R', 'I', 'F', 'F'}) out.push_back(static_cast<std::uint8_t>(c));
        // The RIFF size counts all bytes after this field. The 4-byte "WAVE", the 24-byte fmt
        // chunk and the 8-byte data header make 36, and the samples are added to that.
        put32(out, 36 + data_bytes);
        for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) out.push_back(static_cast<std::uint8_t>(c));
        put32(out, 16);
        put16(out, 1);  // PCM
        put16(out, 2);  // stereo
        put32(out, 44100);
        // Byte rate is 44100 frames times 4 bytes per frame, with 2 channels of 2 bytes each.
        // Block align below is that same 4.
        put32(out, 44100 * 4);
        put16(out, 4);
        put16(out, 16);
        for (char c : {'d', 'a', 't', 'a'}) out.push_back(static_cast<std::uint8_t>(c));
        put32(out, data_bytes);
        // Casting to uint16 keeps the two's complement bits, so put16 writes negative samples as
        // correct little-endian signed values.
        for (std::int16_t s : pcm) put16(out, static_cast<std::uint16_t>(s));
        std::ofstream file(argv[2], std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        // The stream state is checked once after writing, which covers both a file that failed to
        // open and a write that failed.
        if (!file) {
            std::fprintf(stderr, "render_wav: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render_wav: %s\n", e.what());
        return 1;
    }
    return 0;
}

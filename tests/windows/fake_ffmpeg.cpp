// A stand-in for ffmpeg.exe in the Windows capture's video test. Asked for
// its encoders, it lists the ones the capture needs. Otherwise it reads its
// standard input to the end, then writes into the file its last argument
// names (after "file:"): its arguments one a line, "stdin N" with the number
// of bytes it read, and for every "-i file:..." input its name and its text
// (a WAV file only by its size).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* without_protocol(const char* path) { return std::strncmp(path, "file:", 5) == 0 ? path + 5 : path; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[argc - 1], "-encoders") == 0) {
        for (const char* encoder : {"libx264", "libvpx-vp9", "aac", "libopus", "flac"}) {
            std::printf(" V..... %s  x\n", encoder);
        }
        return 0;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    unsigned long long read = 0;
    static char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) read += got;

    std::string record;
    for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
    record += "stdin " + std::to_string(read) + "\n";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-i") != 0 || std::strncmp(argv[i + 1], "file:", 5) != 0) continue;
        std::FILE* input = std::fopen(without_protocol(argv[i + 1]), "rb");
        if (input == nullptr) return 3;
        std::string text;
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, input)) > 0;) text.append(buffer, got);
        std::fclose(input);
        // The sound comes as a WAV file: its size tells enough.
        const bool sound = text.compare(0, 4, "RIFF") == 0;
        record += "input " + std::string(argv[i + 1]) + "\n";
        record += sound ? "bytes " + std::to_string(text.size()) + "\n" : text;
    }
    std::FILE* output = std::fopen(without_protocol(argv[argc - 1]), "wb");
    if (output == nullptr) return 4;
    const bool written = std::fwrite(record.data(), 1, record.size(), output) == record.size();
    return std::fclose(output) == 0 && written ? 0 : 5;
}

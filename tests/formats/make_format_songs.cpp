// Writes the format tests' song as MOD and as S3M into a folder:
// zelkar.mod and zelkar.s3m; and a short one of 2.24 s, the first 20 orders
// and the closing pattern: short.mod and short.s3m.
//
// Usage: make_format_songs <folder>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "tracker_writers.h"

namespace {

void write_file(const std::string& path, const formats::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const formats::Song song = formats::test_song();
        write_file(std::string(argv[1]) + "/zelkar.mod", formats::write_mod(song));
        write_file(std::string(argv[1]) + "/zelkar.s3m", formats::write_s3m(song));
        formats::Song short_song = song;
        short_song.orders.resize(20);
        short_song.orders.push_back(song.orders.back());
        write_file(std::string(argv[1]) + "/short.mod", formats::write_mod(short_song));
        write_file(std::string(argv[1]) + "/short.s3m", formats::write_s3m(short_song));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_format_songs: %s\n", e.what());
        return 1;
    }
    return 0;
}

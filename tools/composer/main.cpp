// Composes the soundtrack and writes it as an XM module; with a second name,
// also a header that holds the digest of the file written, by which the show
// knows its own soundtrack under any name.
// Usage: composer <output.xm> [<digest.h>]
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_digest.h"
#include "song.h"

namespace {

bool write_digest_header(const char* module_path, const char* header_path, std::string& error) {
    std::ifstream in(module_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = std::string("cannot read back ") + module_path;
        return false;
    }
    char digest[24];
    std::snprintf(digest, sizeof digest, "0x%016" PRIx64 "u", zelkar::file_digest(bytes.data(), bytes.size()));
    std::ofstream out(header_path, std::ios::binary | std::ios::trunc);
    out << "// Written by the composer: the digest of the soundtrack it composed.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace zelkar {\n\n"
           "inline constexpr std::uint64_t soundtrack_digest = "
        << digest << ";\n\n}  // namespace zelkar\n";
    out.close();
    if (!out) {
        error = std::string("cannot write ") + header_path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output.xm> [<digest.h>]\n", argv[0]);
        return 2;
    }
    try {
        std::string error;
        if (!xm::write_xm_file(composer::compose(), argv[1], &error) ||
            (argc == 3 && !write_digest_header(argv[1], argv[2], error))) {
            std::fprintf(stderr, "composer: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "composer: %s\n", e.what());
        return 1;
    }
    return 0;
}

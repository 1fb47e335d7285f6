// Composes the soundtrack and writes it as an XM module.
// Usage: composer <output.xm>
#include <cstdio>
#include <exception>
#include <string>

#include "song.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.xm>\n", argv[0]);
        return 2;
    }
    try {
        std::string error;
        if (!xm::write_xm_file(composer::compose(), argv[1], &error)) {
            std::fprintf(stderr, "composer: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "composer: %s\n", e.what());
        return 1;
    }
    return 0;
}

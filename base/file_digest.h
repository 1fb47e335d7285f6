// A digest of a file's bytes (64-bit FNV-1a): enough to know the same
// contents again under any name, not to stand against a forged file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkar {

inline std::uint64_t file_digest(const char* bytes, std::size_t size) {
    std::uint64_t digest = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) {
        digest ^= static_cast<unsigned char>(bytes[i]);
        digest *= 0x100000001b3u;
    }
    return digest;
}

}  // namespace zelkar

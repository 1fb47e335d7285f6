// The built-in pictures and their decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkar {

// The decoded 320 x 200 title sheet: 0 = lettering, 255 = background.
extern std::uint8_t TitlePicture[64000];
// The decoded 128 x 128 texture of scene C, row-major (u, v) at v * 128 + u.
extern std::uint8_t CubeTexture[16384];
// The 256-colour palette (red, green, blue) of the PCX decoded last.
extern std::uint8_t PcxPalette[768];
// The 80 x 60 additive glow spot, values 0..30.
extern const std::uint8_t GlowSprite[4800];

// The built-in PCX files.
extern const std::uint8_t title_pcx[];
extern const std::size_t title_pcx_size;
extern const std::uint8_t texture_pcx[];
extern const std::size_t texture_pcx_size;

// Expands `pixel_count` pixels (at most 65535) of a run-length-coded PCX file
// into `destination` and copies the file's palette (its last 768 bytes) into
// PcxPalette. The 128-byte header is skipped unread. Nothing is written past
// `pixel_count` bytes, nor is anything read past the pixel data; a file too
// short for a header, the palette's marker and the palette is left alone.
void decode_pcx(int pixel_count, std::uint8_t* destination, const std::uint8_t* file,
                std::size_t file_size);

}  // namespace zelkar

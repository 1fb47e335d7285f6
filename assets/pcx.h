// The built-in pictures and their decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/picture.h"

namespace zelkar {

// The 256-colour palette (red, green, blue) stored at the end of a PCX file.
using PcxPalette = std::array<std::uint8_t, 768>;

// The texture of scene C.
using CubeTexture = Texture;

// Expands `pixel_count` pixels (at most 65535) of a run-length-coded PCX file
// into `destination` and returns the file's palette (its last 768 bytes). The
// 128-byte header is skipped unread. Nothing is written past `pixel_count`
// bytes, nor is anything read past the pixel data; a file too short for a
// header, the palette's marker and the palette is left alone: nothing is
// written and no palette comes back.
std::optional<PcxPalette> decode_pcx(int pixel_count, std::uint8_t* destination, const std::uint8_t* file,
                                     std::size_t file_size);

// The decoded 320 x 200 title sheet (TitlePicture): 0 = lettering, 255 =
// background. Decoded on first use.
const Picture& title_picture();
// The decoded texture of scene C (CubeTexture) and the palette stored with
// it. Decoded together on first use.
const CubeTexture& cube_texture();
const PcxPalette& cube_texture_palette();

// The built-in data, embedded by the picture maker: the 80 x 60 additive glow
// spot (GlowSprite), values 0..30, and the two PCX files.
extern const std::uint8_t glow_sprite[4800];
extern const std::uint8_t title_pcx[];
extern const std::size_t title_pcx_size;
extern const std::uint8_t texture_pcx[];
extern const std::size_t texture_pcx_size;

}  // namespace zelkar

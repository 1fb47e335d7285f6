/*
 * Builds PCX, 4-bit PNG and 4-bit ICO files in memory as byte vectors from palette-indexed images.
 * Small helpers append little-endian 16-bit and 32-bit values and big-endian 32-bit values. The
 * PCX writer fills a fixed 128-byte header, run-length codes each row, then appends the marker and
 * palette. The PNG writer packs two pixels a byte, deflates them with zlib and wraps each part in
 * a length-and-CRC chunk. The ICO writer checks every image, writes a directory whose offsets it
 * computes from each image's size, then writes the bitmaps in the same order.
 */
#include "image_files.h"

#include <stdexcept>
#include <string>
#include <zlib.h>

namespace picture_maker {

namespace {

// Little-endian, as PCX and ICO need: 300 gives 0x2C then 0x01. Only the low 16 bits of the value
// are kept.
void put16(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Big-endian, as PNG lengths, sizes and CRCs are stored.
void put32_big(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 16-colour picture has 1 to 16 palette entries, and every pixel names one of them.
void check_16_colours(const IndexedImage& image, const char* kind) {
    // A palette of 48 bytes gives 16 entries and passes; 51 bytes (17 entries) or 47 bytes (a
    // partial entry) is rejected.
    const std::size_t entries = image.palette.size() / 3;
    if (entries == 0 || entries > 16 || image.palette.size() % 3 != 0)
        throw std::runtime_error(std::string("a 16-colour ") + kind + " has 1 to 16 palette entries");
    // Every index must be below the entry count; anything up to 15 also fits the 4-bit packing
    // used by both callers.
    for (std::uint8_t p : image.pixels)
        if (p >= entries) throw std::runtime_error("pixel outside the palette");
}

// One run-length-coded line: runs of up to 63 equal bytes become a count byte
// (192 + n) and the value; a single byte below 192 stands for itself.
void encode_pcx_line(Bytes& out, const std::uint8_t* line, int width) {
    // The scan never crosses the end of the line, so runs always stop at the row boundary.
    int x = 0;
    while (x < width) {
        const std::uint8_t value = line[x];
        int run = 1;
        while (x + run < width && run < 63 && line[x + run] == value) ++run;
        // A lone byte of 192 or more would be read as a count, so it is written as a run of one:
        // 200 alone becomes 193, 200, while five 7s become 197, 7.
        if (run == 1 && value < 192) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<std::uint8_t>(192 + run));
            out.push_back(value);
        }
        x += run;
    }
}

// The length counts only the data, but the CRC covers the type and data together, which is why
// both are gathered in one buffer first.
void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32_big(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    append(typed, data);
    append(out, typed);
    put32_big(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

Bytes encode_pcx(const IndexedImage& image) {
    // The palette must be exactly 256 entries, because it is appended verbatim as the file's last
    // 768 bytes.
    if (image.palette.size() != 768) throw std::runtime_error("a PCX palette has 256 entries");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        throw std::runtime_error("pixel count does not match the size");
    Bytes out;
    out.push_back(10);  // ZSoft
    out.push_back(5);   // version 5
    out.push_back(1);   // run-length coding
    out.push_back(8);   // bits per pixel and plane
    put16(out, 0);      // window: left, top, right, bottom
    put16(out, 0);
    put16(out, image.width - 1);
    put16(out, image.height - 1);
    put16(out, 72);  // resolution
    put16(out, 72);
    out.resize(out.size() + 48, 0);  // 16-colour palette, unused
    out.push_back(0);                // reserved
    out.push_back(1);                // planes
    put16(out, image.width);         // bytes per line
    put16(out, 1);                   // palette holds colours
    put16(out, 0);                   // screen size
    put16(out, 0);
    // The fields written so far take 74 bytes; zeros pad the header out to its fixed 128.
    out.resize(128, 0);
    for (int y = 0; y < image.height; ++y)
        encode_pcx_line(out, image.pixels.data() + static_cast<std::size_t>(y) * image.width, image.width);
    // The marker 12 comes right after the last coded line and just before the palette.
    out.push_back(12);
    append(out, image.palette);
    return out;
}

Bytes encode_png_16_colours(const IndexedImage& image) {
    check_16_colours(image, "PNG");

    // Each row: filter type 0, then two pixels a byte, high nibble first.
    Bytes raw;
    // Rows round up to whole bytes: a width of 5 gives 3 bytes, and the last low nibble is filled
    // with 0.
    const int row_bytes = (image.width + 1) / 2;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int b = 0; b < row_bytes; ++b) {
            const std::size_t i = static_cast<std::size_t>(y) * image.width + 2 * b;
            const int high = image.pixels[i];
            const int low = (2 * b + 1 < image.width) ? image.pixels[i + 1] : 0;
            raw.push_back(static_cast<std::uint8_t>((high << 4) | low));
        }
    }
    // The buffer starts at zlib's worst-case size and is cut to the real compressed length after
    // level-9 compression succeeds.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib could not compress the icon");
    packed.resize(packed_size);

    Bytes header;
    // IHDR data is 13 bytes: width, height, then five single-byte fields.
    put32_big(header, static_cast<std::uint32_t>(image.width));
    put32_big(header, static_cast<std::uint32_t>(image.height));
    header.push_back(4);  // bit depth
    header.push_back(3);  // indexed colour
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // no interlace

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(out, "IHDR", header);
    // PLTE carries only the entries present (1 to 16), as checked on entry.
    png_chunk(out, "PLTE", image.palette);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

namespace {

// Little-endian 32 bits as two 16-bit halves, low half first.
void put32_little(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<int>(v & 0xFFFF));
    put16(out, static_cast<int>(v >> 16));
}

// Bytes of a row, padded to 4: the 4-bit colours, and the 1-bit mask.
std::uint32_t colour_row_bytes(const IndexedImage& image) { return (static_cast<std::uint32_t>(image.width) + 7) / 8 * 4; }
// Colours take 4 bits a pixel and the mask 1 bit, each row padded to 4 bytes: a 32-pixel row takes
// 16 and 4 bytes, a 16-pixel row 8 and 4.
std::uint32_t mask_row_bytes(const IndexedImage& image) { return (static_cast<std::uint32_t>(image.width) + 31) / 32 * 4; }

// Header, 16 four-byte palette slots, then colour and mask rows: 32 by 32 gives 40 + 64 + 20 * 32
// = 744 bytes, 16 by 16 gives 296.
std::uint32_t ico_image_bytes(const IndexedImage& image) {
    return 40 + 16 * 4 + (colour_row_bytes(image) + mask_row_bytes(image)) * static_cast<std::uint32_t>(image.height);
}

// One image of an icon: a device-independent bitmap of twice the height,
// the colours bottom row first, then the mask (all 0: opaque).
void append_ico_image(Bytes& out, const IndexedImage& image) {
    const std::size_t entries = image.palette.size() / 3;
    const std::uint32_t height = static_cast<std::uint32_t>(image.height);
    // The bitmap header's height is doubled because colour rows and mask rows share one bitmap.
    put32_little(out, 40);
    put32_little(out, static_cast<std::uint32_t>(image.width));
    put32_little(out, 2 * height);
    put16(out, 1);  // planes
    put16(out, 4);  // bits a pixel
    put32_little(out, 0);  // not compressed
    put32_little(out, (colour_row_bytes(image) + mask_row_bytes(image)) * height);
    put32_little(out, 0);
    put32_little(out, 0);
    put32_little(out, 16);  // colours
    put32_little(out, 0);
    // Palette slots are stored blue, green, red, zero; slots past the image's palette are all
    // zero.
    for (std::size_t i = 0; i < 16; ++i) {  // blue, green, red, 0
        const bool used = i < entries;
        out.push_back(used ? image.palette[3 * i + 2] : 0);
        out.push_back(used ? image.palette[3 * i + 1] : 0);
        out.push_back(used ? image.palette[3 * i] : 0);
        out.push_back(0);
    }
    // Rows go bottom first, as device-independent bitmaps store them.
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t row_start = out.size();
        const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        for (int x = 0; x < image.width; x += 2) {
            const std::size_t at = first + static_cast<std::size_t>(x);
            // Reading the pixel at +1 relies on the width being a multiple of 8, which the caller
            // checks, so every pair is whole.
            out.push_back(static_cast<std::uint8_t>(image.pixels[at] << 4 | image.pixels[at + 1]));
        }
        out.resize(row_start + colour_row_bytes(image), 0);
    }
    // The mask is all zeros, so every pixel is opaque.
    out.resize(out.size() + static_cast<std::size_t>(mask_row_bytes(image)) * height, 0);
}

}  // namespace

Bytes encode_ico_16_colours(const std::vector<IndexedImage>& images) {
    // At most 255 images are accepted, although the count field written below holds 16 bits.
    if (images.empty() || images.size() > 255) throw std::runtime_error("an icon holds 1 to 255 images");
    for (const IndexedImage& image : images) {
        check_16_colours(image, "icon");
        if (image.width < 8 || image.width > 256 || image.width % 8 != 0 || image.height < 1 || image.height > 256)
            throw std::runtime_error("an icon's image is 8 to 256 pixels wide, in steps of 8, and up to 256 high");
    }

    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon
    put16(out, static_cast<int>(images.size()));
    // The first image starts after the 6-byte header and 16 bytes per directory entry: two images
    // begin at byte 38.
    std::uint32_t at = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const IndexedImage& image : images) {
        // A width or height of 256 wraps to 0, which the format reads as 256.
        out.push_back(static_cast<std::uint8_t>(image.width % 256));  // 0 means 256
        out.push_back(static_cast<std::uint8_t>(image.height % 256));
        out.push_back(16);  // colours
        out.push_back(0);
        put16(out, 1);  // planes
        put16(out, 4);  // bits a pixel
        put32_little(out, ico_image_bytes(image));
        put32_little(out, at);
        // Offsets advance by the same size append_ico_image writes, so the two must stay in step.
        at += ico_image_bytes(image);
    }
    // Images are appended in directory order, matching the offsets just written.
    for (const IndexedImage& image : images) append_ico_image(out, image);
    return out;
}

}  // namespace picture_maker

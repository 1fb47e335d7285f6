#include "image_files.h"

#include <stdexcept>
#include <zlib.h>

namespace picture_maker {

namespace {

void put16(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32_big(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// One run-length-coded line: runs of up to 63 equal bytes become a count byte
// (192 + n) and the value; a single byte below 192 stands for itself.
void encode_pcx_line(Bytes& out, const std::uint8_t* line, int width) {
    int x = 0;
    while (x < width) {
        const std::uint8_t value = line[x];
        int run = 1;
        while (x + run < width && run < 63 && line[x + run] == value) ++run;
        if (run == 1 && value < 192) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<std::uint8_t>(192 + run));
            out.push_back(value);
        }
        x += run;
    }
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32_big(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    append(typed, data);
    append(out, typed);
    put32_big(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

Bytes encode_pcx(const IndexedImage& image) {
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
    out.resize(128, 0);
    for (int y = 0; y < image.height; ++y)
        encode_pcx_line(out, image.pixels.data() + static_cast<std::size_t>(y) * image.width, image.width);
    out.push_back(12);
    append(out, image.palette);
    return out;
}

Bytes encode_png_16_colours(const IndexedImage& image) {
    const std::size_t entries = image.palette.size() / 3;
    if (entries == 0 || entries > 16 || image.palette.size() % 3 != 0)
        throw std::runtime_error("a 16-colour PNG has 1 to 16 palette entries");
    for (std::uint8_t p : image.pixels)
        if (p >= entries) throw std::runtime_error("pixel outside the palette");

    // Each row: filter type 0, then two pixels a byte, high nibble first.
    Bytes raw;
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
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib could not compress the icon");
    packed.resize(packed_size);

    Bytes header;
    put32_big(header, static_cast<std::uint32_t>(image.width));
    put32_big(header, static_cast<std::uint32_t>(image.height));
    header.push_back(4);  // bit depth
    header.push_back(3);  // indexed colour
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // no interlace

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(out, "IHDR", header);
    png_chunk(out, "PLTE", image.palette);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

Bytes encode_ico_16_colours(const IndexedImage& image) {
    const std::size_t entries = image.palette.size() / 3;
    if (entries == 0 || entries > 16 || image.palette.size() % 3 != 0)
        throw std::runtime_error("a 16-colour icon has 1 to 16 palette entries");
    if (image.width <= 0 || image.width > 256 || image.height <= 0 || image.height > 256 || image.width % 8 != 0)
        throw std::runtime_error("an icon is 8 to 256 pixels wide, in steps of 8, and up to 256 high");
    for (std::uint8_t p : image.pixels)
        if (p >= entries) throw std::runtime_error("pixel outside the palette");

    const auto put16 = [](Bytes& out, std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](Bytes& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    // Rows are padded to 4 bytes: 4-bit colours, then the 1-bit mask (all 0: opaque).
    const std::uint32_t colour_row = ((static_cast<std::uint32_t>(image.width) + 7) / 8) * 4;
    const std::uint32_t mask_row = ((static_cast<std::uint32_t>(image.width) + 31) / 32) * 4;
    const std::uint32_t height = static_cast<std::uint32_t>(image.height);
    const std::uint32_t image_bytes = 40 + 16 * 4 + (colour_row + mask_row) * height;

    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon
    put16(out, 1);  // one image
    out.push_back(static_cast<std::uint8_t>(image.width % 256));  // 0 means 256
    out.push_back(static_cast<std::uint8_t>(image.height % 256));
    out.push_back(16);  // colours
    out.push_back(0);
    put16(out, 1);  // planes
    put16(out, 4);  // bits a pixel
    put32(out, image_bytes);
    put32(out, 6 + 16);  // where the image starts

    // The image: a device-independent bitmap of twice the height (colours, then mask).
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(image.width));
    put32(out, 2 * height);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);  // not compressed
    put32(out, (colour_row + mask_row) * height);
    put32(out, 0);
    put32(out, 0);
    put32(out, 16);
    put32(out, 0);
    for (std::size_t i = 0; i < 16; ++i) {  // blue, green, red, 0
        const bool used = i < entries;
        out.push_back(used ? image.palette[3 * i + 2] : 0);
        out.push_back(used ? image.palette[3 * i + 1] : 0);
        out.push_back(used ? image.palette[3 * i] : 0);
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {  // bottom row first
        const std::size_t row_start = out.size();
        for (int x = 0; x < image.width; x += 2) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                   static_cast<std::size_t>(x);
            const std::uint8_t low = x + 1 < image.width ? image.pixels[at + 1] : 0;
            out.push_back(static_cast<std::uint8_t>(image.pixels[at] << 4 | low));
        }
        out.resize(row_start + colour_row, 0);
    }
    out.resize(out.size() + static_cast<std::size_t>(mask_row) * height, 0);
    return out;
}

}  // namespace picture_maker

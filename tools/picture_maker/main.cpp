// The picture maker: draws the show's built-in pictures and writes them as
// files (title.pcx, texture.pcx, glow.raw) and as one C++ source that embeds
// their bytes in the program, and the program's icon for desktops at six sizes
// (icons/NxN/apps/zelkar.png, laid out as in an icon theme).
//
//   picture_maker <font.ttf> <output folder>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "pictures.h"

namespace picture_maker {
namespace {

// Truncates, so a shorter output fully replaces an old file. A failed open leaves the stream
// failed, so the one check after the write catches both an unopenable path and a short write, and
// either one throws.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Appends the declaration, then each byte as " N,", breaking the line and indenting before every
// 16th value; 20 bytes give a line of 16 and a line of 4. The trailing comma is legal in an
// initializer, and the 8-byte buffer holds the longest item, " 255," plus its terminator.
void write_array(std::string& source, const char* declaration, const Bytes& bytes) {
    source += declaration;
    source += " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        source += (i % 16 == 0) ? "\n   " : "";
        char number[8];
        std::snprintf(number, sizeof number, " %u,", static_cast<unsigned>(bytes[i]));
        source += number;
    }
    source += "\n};\n";
}

// The checks the show relies on; a picture that misses one stops the build.
void check(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("picture check failed: ") + what);
}

// The glow is read as 80 x 60 row-major, so it needs 4800 values. It must reach 30 on exactly six
// pixels (columns 37..38, rows 26..28) and be zero outside columns 14..61 and below row 55.
// Palette entry 240 starts at byte 720.
void check_pictures(const IndexedImage& title, const IndexedImage& texture, const Bytes& glow) {
    for (std::uint8_t p : title.pixels) check(p == 0 || p == 255, "title sheet holds only 0 and 255");
    check(texture.palette[240 * 3] == 214 && texture.palette[240 * 3 + 1] == 214 &&
              texture.palette[240 * 3 + 2] == 198,
          "texture palette entry 240 is (214, 214, 198)");
    check(texture.pixels[0] == 0, "texture background is 0");
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const int v = glow[static_cast<std::size_t>(y) * 80 + x];
            const bool centre = (x == 37 || x == 38) && y >= 26 && y <= 28;
            check(v <= 30, "glow values stay within 0..30");
            check(centre == (v == 30), "glow reaches 30 exactly at its centre");
            check(v == 0 || (x >= 14 && x <= 61 && y <= 55), "glow stays within its extent");
        }
    }
}

// Every picture is drawn and checked before the first file is written, so a failed check stops the
// run with no output written. Only two icon drawings exist, 16 and 32; every other size is scaled
// from one of them.
void run(const std::string& font_path, const std::string& folder) {
    Font font(font_path);
    const IndexedImage title = make_title_sheet(font);
    const IndexedImage texture = make_texture();
    const Bytes glow = make_glow_sprite();
    const IndexedImage icon = make_icon(font, 32);
    const IndexedImage small_icon = make_icon(font, 16);
    check_pictures(title, texture, glow);

    const Bytes title_file = encode_pcx(title);
    const Bytes texture_file = encode_pcx(texture);
    write_file(folder + "/title.pcx", title_file);
    write_file(folder + "/texture.pcx", texture_file);
    write_file(folder + "/glow.raw", glow);
    // 16 is drawn at 16, 48 is it tripled; the others are the 32 doubled and more.
    const struct {
        const IndexedImage& drawn;
        int factor;
    } icon_sizes[] = {{small_icon, 1}, {icon, 1}, {small_icon, 3}, {icon, 2}, {icon, 4}, {icon, 8}};
    std::vector<IndexedImage> windows_icon;  // 16, 32, 48 and 256 in one .ico
    for (const auto& size : icon_sizes) {
        const IndexedImage scaled = scale_up(size.drawn, size.factor);
        const std::string pixels = std::to_string(scaled.width);
        // Width names both sides of the folder, since each drawing is size x size and scaling
        // keeps it square.
        const std::string icon_folder = folder + "/icons/" + pixels + "x" + pixels + "/apps";
        std::filesystem::create_directories(icon_folder);
        write_file(icon_folder + "/zelkar.png", encode_png_16_colours(scaled));
        // The factors give 16, 32, 48, 64, 128 and 256; only 64 and 128 are left out of the .ico.
        if (scaled.width <= 48 || scaled.width == 256) windows_icon.push_back(scaled);
    }
    write_file(folder + "/zelkar.ico", encode_ico_16_colours(windows_icon));

    std::string source =
        "// Made by the picture maker (tools/picture_maker): the built-in pictures.\n"
        "#include \"assets/app_icon.h\"\n"
        "#include \"assets/pcx.h\"\n\n"
        "namespace zelkar {\n\n";
    // The PCX bounds come from the encoded lengths, so the declared size, the initializer and the
    // _size constant agree.
    const std::string title_size = std::to_string(title_file.size());
    const std::string texture_size = std::to_string(texture_file.size());
    write_array(source, ("const std::uint8_t title_pcx[" + title_size + "]").c_str(), title_file);
    source += "const std::size_t title_pcx_size = " + title_size + ";\n\n";
    write_array(source, ("const std::uint8_t texture_pcx[" + texture_size + "]").c_str(), texture_file);
    source += "const std::size_t texture_pcx_size = " + texture_size + ";\n\n";
    // The fixed bounds are 80 x 60 = 4800 glow values, 32 x 32 = 1024 pixels of the 32 drawing,
    // and 16 colours x 3 = 48 palette bytes.
    write_array(source, "const std::uint8_t glow_sprite[4800]", glow);
    source += "\n";
    write_array(source, "const std::uint8_t app_icon_pixels[1024]", icon.pixels);
    source += "\n";
    write_array(source, "const std::uint8_t app_icon_palette[48]", icon.palette);
    source += "\n}  // namespace zelkar\n";
    write_file(folder + "/builtin_pictures.cpp", Bytes(source.begin(), source.end()));
}

}  // namespace
}  // namespace picture_maker

// Exits with 2 on wrong usage and with 1 on any thrown error, which is printed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: picture_maker <font.ttf> <output folder>\n");
        return 2;
    }
    try {
        picture_maker::run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_maker: %s\n", e.what());
        return 1;
    }
    return 0;
}

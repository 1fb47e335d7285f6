#include "display/presentation.h"

#include <cstring>

#include "picture/picture.h"
#include "shell/intro.h"

namespace zelkar {

void present_frame(const std::uint8_t* image) {
    if (!display_ready()) return;
    LockedSurface surface;
    const DisplayResult locked = platform().lock_back_buffer(surface);
    if (locked == DisplayResult::still_drawing) {
        show_failure("Lock Error");
        return;
    }
    if (locked != DisplayResult::ok) return;  // most often a lost surface: the flip restores it

    for (int row = 0; row < screen_height; ++row) {
        std::memcpy(surface.pixels + static_cast<std::ptrdiff_t>(surface.pitch) * row,
                    image + row * screen_width, screen_width);
    }
    if (platform().unlock_back_buffer() != DisplayResult::ok) show_failure("cannot unlock");
}

void flip_pages() {
    if (!display_ready()) return;
    for (;;) {
        switch (platform().flip()) {
            case DisplayResult::ok:
                return;
            case DisplayResult::lost:
                restore_surfaces();  // the next frame draws into the restored chain
                return;
            case DisplayResult::still_drawing:
                continue;  // the device is busy: ask again at once
            case DisplayResult::failed:
                return;  // ignored; the next frame tries again
        }
    }
}

DisplayResult restore_surfaces() { return platform().restore(); }

DisplayResult upload_palette(const PaletteEntry* table) {
    if (!display_ready()) return DisplayResult::failed;
    platform().wait_vertical_blank();
    return platform().set_palette_entries(table);
}

}  // namespace zelkar

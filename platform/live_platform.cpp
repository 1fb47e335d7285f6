// Stand-in until the SDL2 + libopenmpt platform lands: there is no window.
#include "platform/live_platform.h"

#include <cstdio>

namespace zelkar {

namespace {
class NoPlatform : public Platform {
public:
    bool create_main_window(const char*) override { return false; }
    void show_main_window() override {}
    void destroy_main_window() override {}
    int run_start_prompt(const StartPrompt&) override { return command_i_hate_it; }
    void show_error(const char*, const char* text) override { std::fprintf(stderr, "%s\n", text); }
    bool poll_event(PlatformEvent&) override { return false; }
    void wait_event() override {}
    void sleep_ms(unsigned) override {}
    void set_sound_output(SoundOutput) override {}
    int sound_driver_count() override { return 0; }
    bool init_mixer(int) override { return false; }
    Song* load_song(const char*) override { return nullptr; }
    void play_song(Song*) override {}
    int song_order(Song*) override { return 0; }
    std::uint32_t song_time(Song*) override { return 0; }
    void stop_song(Song*) override {}
    void free_song(Song*) override {}
    void close_sound() override {}
    bool open_display() override { return false; }
    bool take_full_screen() override { return false; }
    bool set_display_mode(int, int, int) override { return false; }
    bool create_flip_chain() override { return false; }
    bool attach_back_buffer() override { return false; }
    bool create_palette(const PaletteEntry*) override { return false; }
    DisplayResult lock_back_buffer(LockedSurface&) override { return DisplayResult::failed; }
    DisplayResult unlock_back_buffer() override { return DisplayResult::failed; }
    DisplayResult flip() override { return DisplayResult::failed; }
    DisplayResult restore() override { return DisplayResult::failed; }
    void wait_vertical_blank() override {}
    DisplayResult set_palette_entries(const PaletteEntry*) override { return DisplayResult::failed; }
    void release_display() override {}
};
}  // namespace

Platform& live_platform() {
    static NoPlatform none;
    return none;
}

}  // namespace zelkar

#include "show/intro.h"

#include <memory>

#include "show/show.h"

namespace zelkar {

namespace {

constexpr const char* window_title = "zelkar 40QD";
constexpr const char* failure_caption = "example";

constexpr StartPrompt start_prompt = {
    "Zelkar 40QD - WIN32",
    "This is win32 version my intro with full source. Run in 320x200x8. "
    "Sorry,  I can't code hicolor effects. Other info in readme. Bye !",
    "Run it",
    "I hate it",
};

// The report for a display that would not open, by the step that failed.
const char* open_failure_text(DisplayOpen result) {
    switch (result) {
        case DisplayOpen::opened: break;
        case DisplayOpen::device_failed: return "DDObject creation failed! ";
        case DisplayOpen::full_screen_failed: return " SetCooperativeLevel failed! ";
        case DisplayOpen::mode_failed: return " SetDisplayMode failed! ";
        case DisplayOpen::surface_failed: return "Surface creation failed!!";
        case DisplayOpen::back_buffer_failed: return "backbuffer creation failed!!";
        case DisplayOpen::palette_failed: return "palette initialization!";
    }
    return nullptr;
}

// The report for a present that ends the run; null for one that does not.
const char* present_failure_text(Presented result) {
    switch (result) {
        case Presented::shown:
        case Presented::lost: break;
        case Presented::lock_failed: return "Lock Error";
        case Presented::unlock_failed: return "cannot unlock";
    }
    return nullptr;
}

// The program from its start to its end. Every way out (the prompt declined,
// Escape or F12, the song's end, a close request, a failure) goes through the
// window's closing, which runs the one shutdown.
class Intro {
public:
    Intro(Platform& platform, const char* module_file, const CueRequest& cues, const SongChoice& song,
          const StartUp& start_up)
        : platform_(platform), module_file_(module_file), cues_(cues), song_(song), start_up_(start_up) {}

    int run() {
        if (!platform_.open_window(window_title)) {
            show_failure("nejde nastavit okno");
            return exit_status_;
        }
        window_open_ = true;
        if (platform_.run_start_prompt(start_prompt) == PromptAnswer::i_hate_it) {
            close_main_window();  // nothing of sound or display exists yet
            return exit_status_;
        }
        if (!open_sound()) return exit_status_;
        show_ = std::make_unique<Show>(platform_, cues_, song_.loop);
        if (!open_display()) return exit_status_;
        if (start_up_.warm_up_frames > 0) Show::warm_up(start_up_.warm_up_frames);
        platform_.play_song();
        return message_loop();
    }

private:
    // The preferred output, else the plain one, else silence; at 44100 Hz,
    // else 22000 Hz on the same output. Then the module.
    bool open_sound() {
        sound_opened_ = true;
        SoundOutput output = SoundOutput::preferred;
        SoundOpen opened = platform_.open_sound(output, 44100);
        if (opened == SoundOpen::no_device) {
            output = SoundOutput::plain;
            opened = platform_.open_sound(output, 44100);
        }
        if (opened == SoundOpen::no_device) {
            output = SoundOutput::silent;
            opened = platform_.open_sound(output, 44100);
        }
        if (opened != SoundOpen::opened) opened = platform_.open_sound(output, 22000);
        if (opened != SoundOpen::opened) {
            show_failure("sound initialization error!");
            return false;
        }
        if (!platform_.load_song(module_file_)) {
            show_failure("loading module error!");
            return false;
        }
        return true;
    }

    bool open_display() {
        display_opened_ = true;
        const DisplayOpen opened = platform_.open_display(show_->opening_colours());
        if (opened != DisplayOpen::opened) {
            show_failure(open_failure_text(opened));
            return false;
        }
        return true;
    }

    // Waiting events first; otherwise a frame while active, or sleep until an event comes.
    int message_loop() {
        for (;;) {
            if (finished_) return exit_status_;
            if (close_posted_) {
                close_posted_ = false;
                close_main_window();
                continue;
            }
            PlatformEvent event;
            if (platform_.poll_event(event)) {
                handle(event);
                continue;
            }
            if (app_active_) {
                run_frame();
            } else {
                platform_.wait_event();
            }
        }
    }

    void handle(const PlatformEvent& event) {
        switch (event.kind) {
            case EventKind::activated:
                app_active_ = true;
                break;
            case EventKind::deactivated:
                app_active_ = false;
                break;
            case EventKind::key_down:
                if (event.key == key_escape || event.key == key_f12) close_posted_ = true;
                break;
            case EventKind::close_request:
                close_main_window();
                break;
        }
    }

    void run_frame() {
        const FrameEnd end = show_->render_frame();
        if (const char* text = present_failure_text(end.failure)) {
            show_failure(text);
            return;
        }
        if (end.close_requested) close_posted_ = true;
    }

    // A box captioned "example", then the window closes and the run ends with status 1.
    void show_failure(const char* text) {
        exit_status_ = 1;
        platform_.show_error(failure_caption, text);
        close_main_window();
    }

    // The window goes first; its closing then runs the shutdown, once.
    void close_main_window() {
        if (!window_open_) return;
        platform_.close_window();
        window_open_ = false;
        shut_down();
    }

    // Each step applies only to what was opened.
    void shut_down() {
        if (finished_) return;
        if (display_opened_) {
            platform_.close_display();
            display_opened_ = false;
        }
        if (sound_opened_) {
            platform_.close_sound();
            sound_opened_ = false;
        }
        finished_ = true;  // the message loop ends with exit_status_
    }

    Platform& platform_;
    const char* module_file_;     // the module to play
    const CueRequest cues_;       // cues by hand
    const SongChoice song_;       // the song the port plays: looped, it has no close
    const StartUp start_up_;      // what the port asked of the start
    std::unique_ptr<Show> show_;  // made once the song is open: scenes, palettes, picture, its cues
    bool window_open_ = false;    // the main window exists
    bool sound_opened_ = false;   // an output was asked for, so the sound needs closing
    bool display_opened_ = false; // the display was asked for, so it needs giving back
    bool app_active_ = false;     // the show's window is the active one: frames run
    bool close_posted_ = false;   // a close waits for the loop's next pass
    bool finished_ = false;       // the shutdown has run
    int exit_status_ = 0;         // 1 once a failure was reported
};

}  // namespace

int intro_main(Platform& platform, const char* module_file, const CueRequest& cues, const SongChoice& song,
               const StartUp& start_up) {
    Intro intro(platform, module_file, cues, song, start_up);
    return intro.run();
}

}  // namespace zelkar

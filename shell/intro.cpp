/*
 * Runs the program from start to end: intro_main opens the main window, asks the start prompt,
 * starts sound and the display, plays the song and enters the message loop. All of it shares the
 * single ShellState, whose flags record which resources exist, so that the shutdown releases only
 * those. Every way out goes through destroy_main_window, which hands a destroy message to
 * main_window_proc; that runs shut_down, which sets quit_posted, and the loop checks that flag
 * first. show_failure sets exit code 1, reports the text and closes the window, so a failed step
 * ends the loop with 1.
 */
#include "shell/intro.h"

#include "scenes/palettes.h"
#include "shell/sequencer.h"

namespace zelkar {

ShellState shell;

namespace {

constexpr const char* window_title = "zelkar 40QD";
constexpr const char* module_file = "zelkar.xm";

constexpr StartPrompt start_prompt = {
    "Zelkar 40QD - WIN32",
    "This is win32 version my intro with full source. Run in 320x200x8. "
    "Sorry,  I can't code hicolor effects. Other info in readme. Bye !",
    "Run it",
    "I hate it",
};

// The one shutdown path, run when the main window is destroyed. Each step
// applies only to what exists, and the whole of it runs once.
void shut_down() {
    // quit_posted is set only at the end, so any later destroy message does nothing.
    if (shell.quit_posted) return;
    Platform& p = platform();
    // One release takes the whole display, so all three display flags drop together.
    if (shell.display_device) {
        p.release_display();
        shell.primary_surface = false;
        shell.display_palette = false;
        shell.display_device = false;
    }
    if (shell.song != nullptr) {
        p.stop_song(shell.song);
        p.free_song(shell.song);
        shell.song = nullptr;
    }
    if (shell.sound_started) {
        p.close_sound();
        shell.sound_started = false;
    }
    // The next turn of message_loop sees this flag and returns.
    shell.quit_posted = true;  // the message loop ends with shell.exit_code
}

// The window goes first; its destruction then runs the shutdown, once.
void destroy_main_window() {
    // main_window is cleared before the destroy message, so a second close during shutdown returns
    // here at once.
    if (!shell.main_window) return;
    platform().destroy_main_window();
    shell.main_window = false;
    main_window_proc(WindowMessage::destroy, 0);
}

// Opens the display in 320 x 200 x 8 with a flip chain and scene A's colours.
bool create_display() {
    Platform& p = platform();
    if (!p.open_display()) {
        show_failure("DDObject creation failed! ");
        return false;
    }
    // Set right after opening, so a later failed step still lets shut_down release the display.
    shell.display_device = true;
    if (!p.take_full_screen()) {
        show_failure(" SetCooperativeLevel failed! ");
        return false;
    }
    if (!p.set_display_mode(320, 200, 8)) {
        show_failure(" SetDisplayMode failed! ");
        return false;
    }
    if (!p.create_flip_chain()) {
        show_failure("Surface creation failed!!");
        return false;
    }
    shell.primary_surface = true;
    if (!p.attach_back_buffer()) {
        show_failure("backbuffer creation failed!!");
        return false;
    }
    // The display starts with fire_palette, the colours of scene A.
    if (!p.create_palette(fire_palette().data())) {
        show_failure("palette initialization!");
        return false;
    }
    shell.display_palette = true;
    return true;
}

// Hands a platform event to the main window as the message it stands for.
void dispatch(const PlatformEvent& event) {
    switch (event.kind) {
        case EventKind::activated:
            main_window_proc(WindowMessage::activate_app, 1);
            break;
        case EventKind::deactivated:
            main_window_proc(WindowMessage::activate_app, 0);
            break;
        case EventKind::key_down:
            main_window_proc(WindowMessage::key_down, event.key);
            break;
        case EventKind::close_request:
            main_window_proc(WindowMessage::close, 0);
            break;
    }
}

// Waiting messages first; otherwise a frame while active, or sleep until a message comes.
int message_loop() {
    Platform& p = platform();
    for (;;) {
        // Order per turn: quit, then a posted close, then one waiting event, then a frame or a
        // wait.
        if (shell.quit_posted) return shell.exit_code;
        // A close posted by a key takes effect here, after that key's dispatch has returned.
        if (shell.close_posted) {
            shell.close_posted = false;
            main_window_proc(WindowMessage::close, 0);
            continue;
        }
        PlatformEvent event;
        if (p.poll_event(event)) {
            dispatch(event);
            continue;
        }
        if (shell.app_active != 0) {
            render_frame();
        } else {
            // While inactive the loop blocks here instead of rendering.
            p.wait_event();
        }
    }
}

}  // namespace

bool display_ready() { return shell.display_device && shell.primary_surface && !shell.quit_posted; }

void post_close() { shell.close_posted = true; }

void main_window_proc(WindowMessage message, int param) {
    switch (message) {
        case WindowMessage::destroy:
            shut_down();
            break;
        case WindowMessage::activate_app:
            shell.app_active = param;
            break;
        case WindowMessage::key_down:
            // Every other key is ignored.
            if (param == key_escape || param == key_f12) post_close();
            break;
        case WindowMessage::close:
            destroy_main_window();
            break;
    }
}

void start_dialog_proc(int command) {
    // Any other command leaves start_declined as it was, so the show goes on.
    if (command == command_i_hate_it) shell.start_declined = 1;
}

void show_failure(const char* text) {
    shell.exit_code = 1;
    platform().show_error("example", text);
    destroy_main_window();
}

bool init_sound() {
    Platform& p = platform();
    // Set before any step that can fail, so shut_down still closes sound after a failure.
    shell.sound_started = true;
    // Falls back from the preferred output to plain, then to silent, while no driver is found.
    p.set_sound_output(SoundOutput::preferred);
    if (p.sound_driver_count() == 0) {
        p.set_sound_output(SoundOutput::plain);
        if (p.sound_driver_count() == 0) p.set_sound_output(SoundOutput::silent);
    }
    // Tries 44100 Hz, then 22000 Hz.
    if (!p.init_mixer(44100) && !p.init_mixer(22000)) {
        show_failure("sound initialization error!");
        return false;
    }
    shell.song = p.load_song(module_file);
    if (shell.song == nullptr) {
        show_failure("loading module error!");
        return false;
    }
    return true;
}

int intro_main(Platform& chosen) {
    install_platform(chosen);
    Platform& p = platform();

    // main_window is still false here, so the failure's destroy_main_window does nothing and no
    // shutdown runs.
    if (!p.create_main_window(window_title)) {
        show_failure("nejde nastavit okno");
        return shell.exit_code;
    }
    shell.main_window = true;

    start_dialog_proc(p.run_start_prompt(start_prompt));
    p.show_main_window();
    if (shell.start_declined != 0) {
        destroy_main_window();
        return shell.exit_code;
    }

    if (!init_sound()) return shell.exit_code;
    // Sound comes before the display, and the song starts only once both are up.
    if (!create_display()) return shell.exit_code;
    p.play_song(shell.song);
    return message_loop();
}

void reset_shell() { shell = ShellState{}; }

}  // namespace zelkar

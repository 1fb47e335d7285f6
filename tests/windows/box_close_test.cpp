// Under Wine on a desktop: a message box being shown closes when a stop is
// asked for from another thread, as the console control handler asks on
// Ctrl+C, and answers as its Escape button would. Exit status 0 if it did.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <windows.h>

#include <cstdio>
#include <thread>

#include "ports/system/box_process.h"
#include "ports/system/stop_signals.h"

namespace {

constexpr const char* caption = "zelkar box close test";
constexpr int run_it = 1;
constexpr int i_hate_it = 2;

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "video: %s\n", SDL_GetError());
        return 2;
    }
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, run_it, "Run it"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, i_hate_it, "I hate it"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.title = caption;
    box.message = "Closed by a stop request.";
    box.numbuttons = 2;
    box.buttons = buttons;

    // As the console control handler does, once the box is up.
    std::thread stopper([] {
        for (int i = 0; i < 200 && FindWindowA(nullptr, caption) == nullptr; ++i) Sleep(100);
        Sleep(300);
        zelkar::request_stop();
        zelkar::end_shown_box();
    });
    int answer = -1;
    int shown = -1;
    {
        const zelkar::ShownBox guard;
        shown = SDL_ShowMessageBox(&box, &answer);
    }
    stopper.join();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::printf("box shown: %d, answer: %d\n", shown, answer);
    return shown == 0 && answer == i_hate_it ? 0 : 1;
}

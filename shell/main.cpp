// zelkar: the intro, live on screen and speakers.
#include "platform/live_platform.h"
#include "shell/intro.h"

int main() {
    const auto live = zelkar::make_live_platform();
    return zelkar::intro_main(*live);
}

// zelkar: the intro, live on screen and speakers.
#include "platform/live_platform.h"
#include "platform/process_start.h"
#include "shell/intro.h"

int main() {
    zelkar::settle_process_start();
    const auto live = zelkar::make_live_platform();
    return zelkar::intro_main(*live);
}

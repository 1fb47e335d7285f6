// zelkar: the intro, live on screen and speakers.
#include "platform/live_platform.h"
#include "shell/intro.h"

int main() { return zelkar::intro_main(zelkar::live_platform()); }

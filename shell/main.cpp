// zelkar: the intro, live on screen and speakers.
#include <cstdio>
#include <string>

#include "platform/live_platform.h"
#include "shell/intro.h"
#include "shell/options.h"

int main(int argc, char** argv) {
    zelkar::ShowOptions options;
    std::string error;
    switch (zelkar::parse_show_options(argc, argv, options, error)) {
        case zelkar::CommandLine::help:
            std::fputs(zelkar::show_usage_text(), stdout);
            return 0;
        case zelkar::CommandLine::version:
            std::puts("zelkar " ZELKAR_VERSION);
            return 0;
        case zelkar::CommandLine::usage_error:
            std::fprintf(stderr, "zelkar: %s (see zelkar --help)\n", error.c_str());
            return 2;
        case zelkar::CommandLine::run:
            break;
    }
    const auto live = zelkar::make_live_platform();
    return zelkar::intro_main(*live);
}

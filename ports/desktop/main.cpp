// zelkar: the intro, live on screen and speakers.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/quoted.h"
#include "ports/desktop/live_platform.h"
#include "ports/desktop/process_start.h"
#include "show/intro.h"
#include "show/options.h"

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    zelkar::settle_process_start();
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

    zelkar::LiveSettings settings;
    settings.window = options.display == zelkar::DisplayMode::window;
    settings.window_scale = options.scale;
    settings.ask_at_start = !options.no_prompt;
    settings.audio_delay_ms = options.audio_delay_ms;
    settings.song = options.song;

    // Without a module named, the first place that has one; if none has, the
    // working folder's, whose report then says where else it was looked for.
    std::string module = options.module;
    if (module.empty()) {
        const zelkar::DefaultModule found = zelkar::find_default_module(zelkar::program_folder(), exists);
        module = found.file;
        settings.module_also_looked = found.also_looked;
    }

    settings.preload_module = module;
    const auto live = zelkar::make_live_platform(settings);
    return zelkar::intro_main(*live, module.c_str(), options.cues, options.song);
}

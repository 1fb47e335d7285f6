// zelkar: the intro, live on screen and speakers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/live_platform.h"
#include "shell/intro.h"
#include "shell/options.h"

namespace {

// The folder of the running program, symbolic links resolved; empty if unknown.
std::string program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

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

    zelkar::LiveSettings settings;
    settings.window = options.display == zelkar::DisplayMode::window;
    settings.window_scale = options.scale;
    settings.ask_at_start = !options.no_prompt;

    // Without a module named, the first place that has one; if none has, the
    // working folder's, whose report then says where else it was looked for.
    std::string module = options.module;
    if (module.empty()) {
        const std::vector<std::string> places = zelkar::default_module_places(program_folder());
        module = places.front();
        for (const std::string& place : places) {
            if (exists(place)) {
                module = place;
                break;
            }
        }
        if (!exists(module) && places.size() == 3) {
            const auto folder = [](const std::string& file) { return std::filesystem::path(file).parent_path().string(); };
            settings.module_also_looked = "beside the program in " + folder(places[1]) + " and in " + folder(places[2]);
        }
    }

    const auto live = zelkar::make_live_platform(settings);
    return zelkar::intro_main(*live, module.c_str());
}

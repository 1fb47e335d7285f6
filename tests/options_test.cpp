// The live program's command line: what each form means, and the one-line
// reason for each form that is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "shell/options.h"

namespace zelkar::testing {
namespace {

struct Parsed {
    CommandLine result;
    ShowOptions options;
    std::string error;
};

// Runs the parser on a command line given as words after the program's name.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zelkar");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Parsed parsed;
    parsed.result = parse_show_options(static_cast<int>(words.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

TEST(ShowOptions, CommandLinesThatRunTheShow) {
    struct Case {
        std::vector<std::string> words;
        std::string module;
        DisplayMode display;
        int scale;
        bool no_prompt;
    };
    const auto full = DisplayMode::full_screen;
    const auto window = DisplayMode::window;
    const Case cases[] = {
        {{}, "", full, 3, false},  // no arguments: as the program always ran
        {{"song.mod"}, "song.mod", full, 3, false},
        {{"--fullscreen"}, "", full, 3, false},
        {{"--window"}, "", window, 3, false},
        {{"--scale", "2"}, "", window, 2, false},  // a size means a window
        {{"--window", "--scale=4"}, "", window, 4, false},
        {{"--scale=1"}, "", window, 1, false},
        {{"--scale", "16"}, "", window, 16, false},
        {{"--no-prompt"}, "", full, 3, true},
        {{"--win", "--no-p"}, "", window, 3, true},  // unambiguous abbreviations
        {{"a.s3m", "--window", "--no-prompt"}, "a.s3m", window, 3, true},  // options after the module
        {{"--", "--odd-name.xm"}, "--odd-name.xm", full, 3, false},
        {{"-"}, "-", full, 3, false},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        ASSERT_EQ(parsed.result, CommandLine::run) << line << ": " << parsed.error;
        EXPECT_EQ(parsed.options.module, c.module) << line;
        EXPECT_EQ(parsed.options.display, c.display) << line;
        EXPECT_EQ(parsed.options.scale, c.scale) << line;
        EXPECT_EQ(parsed.options.no_prompt, c.no_prompt) << line;
    }
}

TEST(ShowOptions, HelpAndVersionWinOverEverythingButAUsageError) {
    EXPECT_EQ(parse({"--help"}).result, CommandLine::help);
    EXPECT_EQ(parse({"-h", "--window", "a.xm", "b.xm"}).result, CommandLine::help);
    EXPECT_EQ(parse({"--version"}).result, CommandLine::version);
    EXPECT_EQ(parse({"-V"}).result, CommandLine::version);
    EXPECT_EQ(parse({"--help", "--version"}).result, CommandLine::help);
    EXPECT_EQ(parse({"--help", "--bogus"}).result, CommandLine::usage_error);
}

TEST(ShowOptions, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-hx"}, "unknown option '-x'"},
        {{"--scale"}, "option '--scale' needs a value"},
        {{"--scale", "0"}, "--scale wants a whole number from 1 to 16, not '0'"},
        {{"--scale", "17"}, "--scale wants a whole number from 1 to 16, not '17'"},
        {{"--scale=2x"}, "--scale wants a whole number from 1 to 16, not '2x'"},
        {{"--scale="}, "--scale wants a whole number from 1 to 16, not ''"},
        {{"--scale", "-2"}, "--scale wants a whole number from 1 to 16, not '-2'"},
        {{"--scale", " 2"}, "--scale wants a whole number from 1 to 16, not ' 2'"},
        {{"--scale", "99999999999999999999"}, "--scale wants a whole number from 1 to 16, not '99999999999999999999'"},
        {{"--window=yes"}, "option '--window' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"a.xm", "b.xm"}, "unexpected argument 'b.xm': the show plays one module"},
        {{"a.xm", "new\nline.xm"}, "unexpected argument 'new\\nline.xm': the show plays one module"},
        {{"a.xm", "\x1b]0;title\a.xm"}, "unexpected argument '\\e]0;title\\a.xm': the show plays one module"},
        {{""}, "the module's file name is empty"},
        {{"--window", "--fullscreen"}, "--window and --fullscreen exclude each other"},
        {{"--fullscreen", "--scale", "2"}, "--scale sets the window's size and does not go with --fullscreen"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        EXPECT_EQ(parsed.result, CommandLine::usage_error) << line;
        EXPECT_EQ(parsed.error, c.error) << line;
    }
}

TEST(ShowOptions, ASecondCommandLineIsReadAfresh) {
    // getopt keeps its place between calls; each parse starts over.
    ASSERT_EQ(parse({"--window", "a.xm"}).result, CommandLine::run);
    const Parsed second = parse({"b.xm"});
    ASSERT_EQ(second.result, CommandLine::run);
    EXPECT_EQ(second.options.module, "b.xm");
    EXPECT_EQ(second.options.display, DisplayMode::full_screen);
}

TEST(ShowOptions, TheDefaultModuleIsLookedForHereThenBesideTheProgramThenInItsShareFolder) {
    // The places come spelt the system's way: with '\\' on Windows.
    const auto places = [](std::initializer_list<const char*> names) {
        std::vector<std::string> spelt;
        for (const char* name : names) spelt.push_back(std::filesystem::path(name).make_preferred().string());
        return spelt;
    };
    EXPECT_EQ(default_module_places("/usr/bin"),
              places({"zelkar.xm", "/usr/bin/zelkar.xm", "/usr/share/zelkar/zelkar.xm"}));
    EXPECT_EQ(default_module_places("/opt/zelkar-0.1/bin/"),
              places({"zelkar.xm", "/opt/zelkar-0.1/bin/zelkar.xm", "/opt/zelkar-0.1/share/zelkar/zelkar.xm"}));
    EXPECT_EQ(default_module_places("/tmp/x/./bin"),
              places({"zelkar.xm", "/tmp/x/bin/zelkar.xm", "/tmp/x/share/zelkar/zelkar.xm"}));
    EXPECT_EQ(default_module_places("/"), places({"zelkar.xm", "/zelkar.xm", "/share/zelkar/zelkar.xm"}));
    EXPECT_EQ(default_module_places(""), places({"zelkar.xm"}));
}

}  // namespace
}  // namespace zelkar::testing

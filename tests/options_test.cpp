// The live program's command line: what each form means, and the one-line
// reason for each form that is refused.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "base/quoted.h"
#include "show/options.h"

namespace zelkar::testing {
namespace {

// Holds everything one parse yields, so each case can check them together: the verdict
// parse_show_options returns, the options it fills and the one-line error text it writes.
struct Parsed {
    CommandLine result;
    ShowOptions options;
    std::string error;
};

// Runs the parser on a command line given as words after the program's name.
Parsed parse(std::vector<std::string> words) {
    // The program's name goes first, as argv[0] does in a real run, so the first word a case gives
    // is read as an argument and not as the program's name.
    words.insert(words.begin(), "zelkar");
    // Each pointer points into a string held by `words`, so `words` must outlive the parse and
    // must not grow after this loop; data() gives writable characters, as main's argv has.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // argv ends with a null pointer, as main's does.
    argv.push_back(nullptr);
    Parsed parsed;
    // argc counts the program's name but not the closing null: for {"song.mod"} it is 2.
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
    const int fit = scale_to_fit;  // the window's size follows the screen
    // Each case gives the words and the module, display, scale and prompt setting they must yield.
    // A scale alone still means a window. After "--", a word that starts with dashes is the
    // module's name. A lone "-" is a name too, not an option.
    const Case cases[] = {
        {{}, "", full, fit, false},  // no arguments: as the program always ran
        {{"song.mod"}, "song.mod", full, fit, false},
        {{"--fullscreen"}, "", full, fit, false},
        {{"--window"}, "", window, fit, false},
        {{"--scale", "2"}, "", window, 2, false},  // a size means a window
        {{"--window", "--scale=4"}, "", window, 4, false},
        {{"--scale=1"}, "", window, 1, false},
        {{"--scale", "16"}, "", window, 16, false},
        {{"--no-prompt"}, "", full, fit, true},
        {{"--win", "--no-p"}, "", window, fit, true},  // unambiguous abbreviations
        {{"a.s3m", "--window", "--no-prompt"}, "a.s3m", window, fit, true},  // options after the module
        {{"--", "--odd-name.xm"}, "--odd-name.xm", full, fit, false},
        {{"-"}, "-", full, fit, false},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        // ASSERT ends the test at the first refused line and prints the parser's error with it;
        // the fields of a refused parse are not checked.
        ASSERT_EQ(parsed.result, CommandLine::run) << line << ": " << parsed.error;
        EXPECT_EQ(parsed.options.module, c.module) << line;
        EXPECT_EQ(parsed.options.display, c.display) << line;
        EXPECT_EQ(parsed.options.scale, c.scale) << line;
        EXPECT_EQ(parsed.options.no_prompt, c.no_prompt) << line;
    }
}

// Help beats version and beats words that would otherwise be refused, such as the second module in
// "-h --window a.xm b.xm". An unknown option still turns the result into a usage error, even after
// --help.
TEST(ShowOptions, HelpAndVersionWinOverEverythingButAUsageError) {
    EXPECT_EQ(parse({"--help"}).result, CommandLine::help);
    EXPECT_EQ(parse({"-h", "--window", "a.xm", "b.xm"}).result, CommandLine::help);
    EXPECT_EQ(parse({"--version"}).result, CommandLine::version);
    EXPECT_EQ(parse({"-V"}).result, CommandLine::version);
    EXPECT_EQ(parse({"--help", "--version"}).result, CommandLine::help);
    EXPECT_EQ(parse({"--help", "--bogus"}).result, CommandLine::usage_error);
}

// Builds the whole refusal for a bad --cues value, with the value as written between plain single
// quotes.
std::string cues_wanted(const std::string& text) {
    return "--cues wants four points for B, C, D and the end, each an order (0 to 255) or a time as m:ss, rising, "
           "like 11,30,46,59 or 0:40,1:20,1:50,2:25; not '" +
           text + "'";
}

TEST(ShowOptions, CuesLoopAndSubsong) {
    const Parsed plain = parse({"song.it"});
    EXPECT_FALSE(plain.options.cues.by_hand);
    EXPECT_FALSE(plain.options.song.loop);
    EXPECT_EQ(plain.options.song.subsong, 0);

    // Both kinds of cue in one value: orders and m:ss times, including a fraction of a second
    // ("2:05.5"), each rising past the one before.
    const Parsed all = parse({"--cues", "11,0:30,46,2:05.5", "--loop", "--subsong=3", "song.it"});
    ASSERT_EQ(all.result, CommandLine::run) << all.error;
    EXPECT_TRUE(all.options.cues.by_hand);
    EXPECT_TRUE(all.options.song.loop);
    EXPECT_EQ(all.options.song.subsong, 3);
    // An order cue keeps its order and 0 ms; a time cue keeps 0 and milliseconds. For example,
    // 0:30 gives 30000, and 2:05.5 gives 2 * 60000 + 5500 = 125500.
    const std::array<Cue, 4> cues = {Cue{Cue::By::order, 11, 0}, Cue{Cue::By::time, 0, 30000},
                                     Cue{Cue::By::order, 46, 0}, Cue{Cue::By::time, 0, 125500}};
    EXPECT_EQ(all.options.cues.cues, cues);
}

// --audio-delay takes whole milliseconds either way, up to two seconds; a
// wrong one is refused in one line that says the range.
TEST(ShowOptions, AudioDelay) {
    // Without the option, the delay is zero.
    EXPECT_EQ(parse({"song.it"}).options.audio_delay_ms, 0);
    const struct {
        std::vector<std::string> words;
        int ms;  // INT_MIN: refused, with the value as written
        std::string written;
    } cases[] = {
        {{"--audio-delay", "200"}, 200, ""},
        {{"--audio-delay=-150"}, -150, ""},
        {{"--audio-delay", "-150"}, -150, ""},  // a negative value after a blank is still the value
        {{"--audio-delay", "+90"}, 90, ""},
        {{"--audio-delay", "0"}, 0, ""},
        {{"--audio-delay", "2000"}, 2000, ""},
        {{"--audio-delay", "-2000"}, -2000, ""},
        {{"--audio-delay", "0200"}, 200, ""},
        {{"--audio-d", "5", "a.xm"}, 5, ""},  // abbreviated, before the module
        {{"--audio-delay", "2001"}, INT_MIN, "2001"},
        {{"--audio-delay", "-2001"}, INT_MIN, "-2001"},
        {{"--audio-delay", "99999999999999999999"}, INT_MIN, "99999999999999999999"},
        {{"--audio-delay", "0.5"}, INT_MIN, "0.5"},
        {{"--audio-delay", "200ms"}, INT_MIN, "200ms"},
        {{"--audio-delay", " 200"}, INT_MIN, " 200"},
        {{"--audio-delay", "-"}, INT_MIN, "-"},
        {{"--audio-delay", "+-5"}, INT_MIN, "+-5"},
        {{"--audio-delay="}, INT_MIN, ""},
        {{"--audio-delay", "new\nline"}, INT_MIN, "new\nline"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        // A refused value is a usage error whose message gives the range. The value appears as
        // quoted_name renders it, so the test matches whatever escaping that function applies, for
        // example to the newline.
        if (c.ms == INT_MIN) {
            EXPECT_EQ(parsed.result, CommandLine::usage_error) << line;
            EXPECT_EQ(parsed.error, "--audio-delay wants a whole number of milliseconds from -2000 to 2000, not " +
                                        quoted_name(c.written)) << line;
        } else {
            ASSERT_EQ(parsed.result, CommandLine::run) << line << ": " << parsed.error;
            EXPECT_EQ(parsed.options.audio_delay_ms, c.ms) << line;
        }
    }
    // A missing value gets its own message, which names the option and not the range.
    EXPECT_EQ(parse({"--audio-delay"}).error, "option '--audio-delay' needs a value");
}

TEST(ShowOptions, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // "-hx" shows that short options can be bundled: h is taken and x is refused by itself.
    // "--bogus=1" is named without its value. Control characters in a stray argument are shown
    // escaped (\n, \e, \a), so the error stays on one line. An empty word is refused as an empty
    // module name, not as a stray argument.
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
        {{"--cues"}, "option '--cues' needs a value"},
        {{"--cues", "11,30,46"}, cues_wanted("11,30,46")},
        {{"--cues=11,30,30,59"}, cues_wanted("11,30,30,59")},
        {{"--cues", "0:40,1:20,1:5,2:25"}, cues_wanted("0:40,1:20,1:5,2:25")},
        {{"--loop=yes"}, "option '--loop' takes no value"},
        {{"--subsong", "-1"}, "--subsong wants a whole number from 0 to 255, not '-1'"},
        {{"--subsong", "256"}, "--subsong wants a whole number from 0 to 255, not '256'"},
        {{"--subsong=one"}, "--subsong wants a whole number from 0 to 255, not 'one'"},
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
    // After a first parse that had --window, this one must come back to full screen, with none of
    // the first parse's state left over.
    const Parsed second = parse({"b.xm"});
    ASSERT_EQ(second.result, CommandLine::run);
    EXPECT_EQ(second.options.module, "b.xm");
    EXPECT_EQ(second.options.display, DisplayMode::full_screen);
}

TEST(ShowOptions, TheDefaultModuleIsLookedForHereThenBesideTheProgramThenInItsShareFolder) {
    // The places come spelt the system's way: with '\\' on Windows.
    const auto places = [](std::initializer_list<const char*> names) {
        std::vector<std::string> spelt;
        // make_preferred turns the separators into the system's own, so the expected paths are
        // spelt the same way the function under test spells its results.
        for (const char* name : names) spelt.push_back(std::filesystem::path(name).make_preferred().string());
        return spelt;
    };
    // The share folder comes from the program folder's parent: /usr/bin gives /usr/share/zelkar.
    EXPECT_EQ(default_module_places("/usr/bin"),
              places({"zelkar.xm", "/usr/bin/zelkar.xm", "/usr/share/zelkar/zelkar.xm"}));
    // A trailing separator on the program folder does not change its parent: /opt/zelkar-0.1/bin/
    // still leads to /opt/zelkar-0.1/share.
    EXPECT_EQ(default_module_places("/opt/zelkar-0.1/bin/"),
              places({"zelkar.xm", "/opt/zelkar-0.1/bin/zelkar.xm", "/opt/zelkar-0.1/share/zelkar/zelkar.xm"}));
    // A "." in the program folder is dropped from the places it yields.
    EXPECT_EQ(default_module_places("/tmp/x/./bin"),
              places({"zelkar.xm", "/tmp/x/bin/zelkar.xm", "/tmp/x/share/zelkar/zelkar.xm"}));
    // At the root, the parent is the root itself, giving /share/zelkar.
    EXPECT_EQ(default_module_places("/"), places({"zelkar.xm", "/zelkar.xm", "/share/zelkar/zelkar.xm"}));
    // With no program folder known, only the working folder is searched.
    EXPECT_EQ(default_module_places(""), places({"zelkar.xm"}));
}

// The first place that has the module is played; with none, the working
// folder's, and the report names the other two folders when the program's is known.
TEST(ShowOptions, TheDefaultModuleIsTheFirstFoundOrTheWorkingFoldersWithTheOtherPlaces) {
    const auto spelt = [](const char* name) { return std::filesystem::path(name).make_preferred().string(); };
    const struct {
        const char* program_folder;
        std::vector<const char*> present;
        const char* file;
        const char* beside;  // the folders the report names; nullptr: no report
        const char* share;
    } cases[] = {
        {"/usr/bin", {"zelkar.xm", "/usr/bin/zelkar.xm"}, "zelkar.xm", nullptr, nullptr},
        {"/usr/bin", {"/usr/bin/zelkar.xm", "/usr/share/zelkar/zelkar.xm"}, "/usr/bin/zelkar.xm", nullptr, nullptr},
        {"/usr/bin", {"/usr/share/zelkar/zelkar.xm"}, "/usr/share/zelkar/zelkar.xm", nullptr, nullptr},
        {"/usr/bin", {}, "zelkar.xm", "/usr/bin", "/usr/share/zelkar"},
        {"/opt/z/bin/", {"/opt/z/zelkar.xm"}, "zelkar.xm", "/opt/z/bin", "/opt/z/share/zelkar"},
        {"", {"/usr/bin/zelkar.xm"}, "zelkar.xm", nullptr, nullptr},
    };
    // Each case lists which of the places exist; the first of the three that exists must be
    // chosen.
    for (const auto& c : cases) {
        std::set<std::string> present;
        for (const char* name : c.present) present.insert(spelt(name));
        // find_default_module is handed a predicate that answers whether a file exists, so this
        // set of names decides which places are found.
        const DefaultModule found =
            find_default_module(c.program_folder, [&present](const std::string& f) { return present.count(f) != 0; });
        // The report is empty when a place was found or when the program folder is unknown. In the
        // "/opt/z/bin/" case, the file sits at /opt/z/zelkar.xm, which is not one of the places
        // searched. The working folder's name is then returned, and the report names /opt/z/bin
        // and /opt/z/share/zelkar.
        const std::string also_looked =
            c.beside == nullptr ? "" : "beside the program in '" + spelt(c.beside) + "' and in '" + spelt(c.share) + "'";
        EXPECT_EQ(found.file, spelt(c.file)) << c.program_folder << ", " << c.present.size() << " present";
        EXPECT_EQ(found.also_looked, also_looked) << c.program_folder << ", " << c.present.size() << " present";
    }
}

}  // namespace
}  // namespace zelkar::testing

// zelkar-capture run on the fixture module: the outputs are repeatable, the
// listing follows the sequencer's rules, the pictures carry the palette in
// force, the sound covers exactly the captured refreshes, the video reads back,
// and bad input ends with a one-line error and nothing left under a final name.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/palettes.h"
#include "xm_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int sample_rate = 44100;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

fs::path test_root;

// A folder of its own for each use, all removed when the test program ends.
fs::path fresh_folder(const std::string& name) {
    if (test_root.empty()) {
        std::string pattern = (fs::temp_directory_path() / "zelkar-capture-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        test_root = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(test_root, ignored);
        });
    }
    static int serial = 0;
    const fs::path folder = test_root / (name + "-" + std::to_string(++serial));
    fs::create_directories(folder);
    return folder;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with `args`; `path` replaces PATH when given.
Outcome run(const std::string& program, const std::vector<std::string>& args, const char* path = nullptr) {
    const fs::path logs = fresh_folder("run");
    const std::string out_file = (logs / "out").string();
    const std::string err_file = (logs / "err").string();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        if (path != nullptr && std::strncmp(*e, "PATH=", 5) == 0) continue;
        env_text.emplace_back(*e);
    }
    if (path != nullptr) env_text.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Outcome result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_text(out_file);
    result.err = read_text(err_file);
    return result;
}

Outcome capture(const std::vector<std::string>& args, const char* path = nullptr) {
    return run(ZELKAR_CAPTURE, args, path);
}

// A whole show captured to a folder at `hz` refreshes a second, once per test program.
const fs::path& whole_show(int hz = 60) {
    static std::map<int, fs::path> shows;
    if (!shows.count(hz)) {
        const fs::path out = fresh_folder("show");
        const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--refresh",
                                   std::to_string(hz)});
        EXPECT_EQ(r.status, 0) << r.err;
        shows[hz] = out;
    }
    return shows[hz];
}

struct Row {
    long long refresh;
    unsigned song_ms;
    int order;
    char scene;
    int total_frames;
    int scene_frames;
};

std::vector<Row> read_listing(const fs::path& folder, std::string* header = nullptr) {
    std::istringstream in(read_text(folder / "frames.csv"));
    std::string line;
    std::getline(in, line);
    if (header != nullptr) *header = line;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        Row row{};
        char comma[5];
        std::istringstream fields(line);
        fields >> row.refresh >> comma[0] >> row.song_ms >> comma[1] >> row.order >> comma[2] >> row.scene >>
            comma[3] >> row.total_frames >> comma[4] >> row.scene_frames;
        EXPECT_TRUE(fields && !fields.rdbuf()->in_avail()) << "bad row: " << line;
        rows.push_back(row);
    }
    return rows;
}

std::string frame_name(std::size_t refresh) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06zu.png", refresh);
    return name;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> palette;  // red, green, blue of each entry
    std::vector<std::uint8_t> pixels;
};

// Reads an 8-bit indexed PNG whose rows all use filter 0, checking every CRC.
Picture read_png(const fs::path& path) {
    const std::vector<std::uint8_t> file = read_bytes(path);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Picture picture;
    EXPECT_GE(file.size(), 8u);
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
        ADD_FAILURE() << path << " is no PNG";
        return picture;
    }
    std::vector<std::uint8_t> stream;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t size = be32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const std::uint8_t* data = &file[at + 8];
        EXPECT_EQ(crc32(0, &file[at + 4], size + 4), be32(data + size)) << type << " in " << path;
        if (type == "IHDR") {
            picture.width = static_cast<int>(be32(data));
            picture.height = static_cast<int>(be32(data + 4));
            EXPECT_EQ(data[8], 8) << "bit depth";
            EXPECT_EQ(data[9], 3) << "colour type";
        } else if (type == "PLTE") {
            picture.palette.assign(data, data + size);
        } else if (type == "IDAT") {
            stream.insert(stream.end(), data, data + size);
        }
        at += 12 + size;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) + 1;
    std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(picture.height));
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK) << path;
    EXPECT_EQ(size, rows.size());
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = &rows[row_bytes * static_cast<std::size_t>(y)];
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        picture.pixels.insert(picture.pixels.end(), row + 1, row + row_bytes);
    }
    return picture;
}

std::vector<std::uint8_t> table_colours(const zelkar::Palette& palette) {
    std::vector<std::uint8_t> colours;
    for (const zelkar::PaletteEntry& entry : palette) {
        colours.insert(colours.end(), {entry.red, entry.green, entry.blue});
    }
    return colours;
}

bool all_zero(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

// Samples per channel in the refreshes before `refresh` at `hz`.
long long samples_before(long long refresh, int hz) { return refresh * sample_rate / hz; }

// --- Repeatability -------------------------------------------------------------

TEST(Capture, TwoCapturesOfTheFixtureAreByteIdentical) {
    const fs::path again = fresh_folder("again");
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", again.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    std::map<std::string, fs::path> first;
    for (const auto& entry : fs::directory_iterator(whole_show())) first[entry.path().filename()] = entry.path();
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(again)) {
        ++count;
        const std::string name = entry.path().filename();
        ASSERT_TRUE(first.count(name)) << name << " only in the second capture";
        EXPECT_TRUE(read_bytes(first[name]) == read_bytes(entry.path())) << name << " differs";
    }
    EXPECT_EQ(count, first.size());
    // Nothing but the final names: every refresh's picture, the sound and the listing.
    EXPECT_EQ(count, read_listing(again).size() + 2);
}

// --- The listing -----------------------------------------------------------------

// Song time at refresh `refresh`: the audio rendered before it, in whole ms.
long long ms_at(long long refresh, int hz) { return samples_before(refresh, hz) * 1000 / sample_rate; }

TEST(Capture, ListingFollowsTheSequencerAtEveryRefreshRate) {
    const std::string scenes = "ABCD";
    const int thresholds[3] = {10, 29, 45};
    const long long periods[4] = {5, 5, 15, 30};
    for (int hz : {60, 120, 50}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        std::string header;
        const std::vector<Row> rows = read_listing(whole_show(hz), &header);
        EXPECT_EQ(header, "refresh,song_ms,order,scene,total_frames,scene_frames");
        ASSERT_GT(rows.size(), 100u);
        const long long refreshes = static_cast<long long>(rows.size());

        // One row per refresh; the song time is the audio rendered by then.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].refresh, static_cast<long long>(i));
            ASSERT_EQ(rows[i].song_ms, ms_at(rows[i].refresh, hz)) << i;
        }
        // Refresh 0 shows the display as the song starts; the first picture comes at the next one.
        EXPECT_EQ(rows[0].scene, '-');
        EXPECT_EQ(rows[1].scene, 'A');
        EXPECT_EQ(rows[1].total_frames, 0);
        EXPECT_EQ(rows[1].scene_frames, 0);

        // The pictures: runs of refreshes that show the same one.
        struct Shown {
            long long first;
            long long count;
            Row row;
        };
        std::vector<Shown> shown;
        for (const Row& row : rows) {
            if (row.refresh == 0) continue;
            const bool same = !shown.empty() && shown.back().row.scene == row.scene &&
                              shown.back().row.total_frames == row.total_frames &&
                              shown.back().row.scene_frames == row.scene_frames;
            if (same) {
                ++shown.back().count;
            } else {
                shown.push_back({row.refresh, 1, row});
            }
        }

        // Each picture's frame began one refresh before it was shown, or two if a
        // switch put a black picture in between. It is shown until the refresh
        // after the one where its scene's period of song time has passed.
        long long previous_start = -1;
        bool after_black = false;
        bool ended = false;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Shown& s = shown[k];
            SCOPED_TRACE("picture at refresh " + std::to_string(s.first));
            ASSERT_FALSE(ended) << "a picture after the show's end";
            const std::size_t scene = scenes.find(s.row.scene);
            ASSERT_NE(scene, std::string::npos);
            const bool black = k + 1 < shown.size() && shown[k + 1].row.scene != s.row.scene;
            if (black) {
                // The switch: the old scene's frame turns black for one refresh;
                // the new scene starts from scene_frames 0 in the same frame.
                const Shown& next = shown[k + 1];
                ASSERT_EQ(scenes.find(next.row.scene), scene + 1);
                EXPECT_EQ(s.count, 1);
                EXPECT_EQ(next.row.scene_frames, 0);
                EXPECT_EQ(next.row.total_frames, s.row.total_frames);
                EXPECT_EQ(s.row.total_frames, shown[k - 1].row.total_frames + 1);
                const long long start = s.first - 1;
                EXPECT_GT(rows[static_cast<std::size_t>(start)].order, thresholds[scene]);
                EXPECT_LE(rows[static_cast<std::size_t>(previous_start)].order, thresholds[scene]);
                EXPECT_TRUE(all_zero(read_png(whole_show(hz) / frame_name(static_cast<std::size_t>(s.first))).pixels));
                after_black = true;
                continue;
            }
            if (k > 0 && !after_black) {
                EXPECT_EQ(s.row.total_frames, shown[k - 1].row.total_frames + 1);
                EXPECT_EQ(s.row.scene_frames, shown[k - 1].row.scene_frames + 1);
            }
            const long long start = s.first - (after_black ? 2 : 1);
            after_black = false;
            long long wait_ends = s.first;
            while (ms_at(wait_ends, hz) - ms_at(start, hz) < periods[scene]) ++wait_ends;
            // The frame that reads an order past 58 is the last: the show closes when its wait ends.
            if (rows[static_cast<std::size_t>(start)].order > 58) {
                ended = true;
                EXPECT_EQ(refreshes, wait_ends);
                EXPECT_EQ(s.count, wait_ends - s.first);
            } else {
                EXPECT_EQ(s.count, wait_ends + 1 - s.first);
            }
            previous_start = start;
        }
        EXPECT_TRUE(ended) << "the capture ended before order 59";
        EXPECT_EQ(shown.back().row.scene, 'D');
    }
}

// --- Pictures and sound ------------------------------------------------------------

TEST(Capture, PicturesCarryThePaletteInForce) {
    const std::vector<Row> rows = read_listing(whole_show());
    std::map<char, std::vector<std::uint8_t>> colours;
    colours['A'] = table_colours(zelkar::fire_palette());
    colours['B'] = table_colours(zelkar::solids_palette());
    colours['C'] = table_colours(zelkar::textured_cube_palette());
    colours['D'] = table_colours(zelkar::plasma_palette());

    std::map<char, int> checked;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const bool first_of_scene = i == 0 || rows[i].scene != rows[i - 1].scene;
        const bool black = rows[i + 1].scene != rows[i].scene && i > 0;
        if (!first_of_scene && !black && i % 37 != 0) continue;
        const Picture picture = read_png(whole_show() / frame_name(i));
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 200);
        ASSERT_EQ(picture.pixels.size(), 64000u);
        // Refresh 0 shows the display as created, with scene A's colours; the
        // black picture of a switch is still under the old scene's colours.
        const char scene = rows[i].scene == '-' ? 'A' : rows[i].scene;
        EXPECT_TRUE(picture.palette == colours[scene]) << "refresh " << i;
        if (i == 0) {
            EXPECT_TRUE(all_zero(picture.pixels));
        } else if (!black) {
            EXPECT_FALSE(all_zero(picture.pixels)) << "refresh " << i << " is empty";
        }
        ++checked[scene];
    }
    EXPECT_EQ(checked.size(), 4u);
}

TEST(Capture, SoundCoversExactlyTheCapturedRefreshes) {
    struct Case {
        std::vector<std::string> args;
        int hz;
        long long refreshes;  // -1: the whole show
    };
    const Case cases[] = {
        {{}, 60, -1},
        {{"--seconds", "1"}, 60, 60},
        {{"--refresh", "50", "--seconds", "0.5"}, 50, 25},
        {{"--refresh", "75", "--seconds", "0.3"}, 75, 23},  // 22.5 refreshes: the last one whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        fs::path out = whole_show();
        if (!c.args.empty()) {
            out = fresh_folder("span");
            std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Outcome r = capture(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const long long refreshes = static_cast<long long>(read_listing(out).size());
        if (c.refreshes >= 0) {
            EXPECT_EQ(refreshes, c.refreshes);
        }

        const std::vector<std::uint8_t> wav = read_bytes(out / "audio.wav");
        ASSERT_GE(wav.size(), 44u);
        auto u32 = [&](std::size_t at) {
            return std::uint32_t{wav[at]} | (std::uint32_t{wav[at + 1]} << 8) | (std::uint32_t{wav[at + 2]} << 16) |
                   (std::uint32_t{wav[at + 3]} << 24);
        };
        auto u16 = [&](std::size_t at) { return static_cast<unsigned>(wav[at] | (wav[at + 1] << 8)); };
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1u);   // PCM
        EXPECT_EQ(u16(22), 2u);   // stereo
        EXPECT_EQ(u32(24), 44100u);
        EXPECT_EQ(u16(34), 16u);  // bits
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        const long long data = samples_before(refreshes, c.hz) * 4;
        EXPECT_EQ(u32(40), static_cast<std::uint32_t>(data));
        EXPECT_EQ(u32(4), static_cast<std::uint32_t>(data + 36));
        EXPECT_EQ(static_cast<long long>(wav.size()), data + 44);
        // There is music in it.
        EXPECT_FALSE(all_zero(std::vector<std::uint8_t>(wav.begin() + 44, wav.end())));
    }
}

TEST(Capture, AModuleThatEndsBeforeTheShowEndsTheCaptureWithIt) {
    // Orders of two rows, 80 ms each: the song is over in a few seconds. Scene D
    // waits two refreshes a frame, so its song may run out in the middle of a wait.
    struct Case {
        int orders;
        char scene;  // the scene on screen when the song runs out
    };
    for (const Case c : {Case{12, 'B'}, Case{49, 'D'}}) {
        SCOPED_TRACE(c.orders);
        xm::Module song;
        song.channels = 2;
        song.tempo = 2;
        song.bpm = 125;
        xm::Instrument tone;
        for (int i = 0; i < 2000; ++i) {
            tone.sample.data.push_back(static_cast<std::int16_t>((i % 32 < 16) ? 8000 : -8000));
        }
        song.instruments.push_back(tone);
        xm::Pattern pattern(2, song.channels);
        pattern.at(0, 0) = xm::Note{xm::note_c4, 1, 0, 0, 0};
        song.patterns.push_back(pattern);
        song.orders.assign(static_cast<std::size_t>(c.orders), 0);
        const fs::path work = fresh_folder("short");
        const std::string module = (work / "short.xm").string();
        ASSERT_TRUE(xm::write_xm_file(song, module));

        const fs::path out = work / "out";
        const Outcome r = capture({"--module", module, "--out", out.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("ended at order " + std::to_string(c.orders - 1)), std::string::npos) << r.err;
        const std::vector<Row> rows = read_listing(out);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().scene, c.scene);
        // The refresh in which the song ran out is the last one taken.
        const unsigned length_ms = static_cast<unsigned>(c.orders) * 80;
        EXPECT_GE(rows.back().song_ms, length_ms - 17);
        EXPECT_LE(rows.back().song_ms, length_ms);
        EXPECT_EQ(static_cast<long long>(fs::file_size(out / "audio.wav")),
                  44 + samples_before(static_cast<long long>(rows.size()), 60) * 4);
    }
}

// --- Video -----------------------------------------------------------------------

bool have(const char* program) { return run("/bin/sh", {"-c", std::string("command -v ") + program}).status == 0; }

TEST(Capture, VideoReadsBackWithItsSizeRateAndSound) {
    if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        std::vector<std::string> args;
        const char* size;
        const char* frames;
    };
    const Case cases[] = {
        {{"--seconds", "0.5", "--scale", "1"}, "320,240", "30"},
        {{"--seconds", "0.1"}, "1280,960", "6"},  // the default scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path folder = fresh_folder("video");
        const std::string file = (folder / "show.mp4").string();
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE, "--video", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = capture(args);
        ASSERT_EQ(r.status, 0) << r.err;

        const Outcome video = run("/bin/sh", {"-c", "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                                "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                                                "-of csv=p=0 \"$0\"",
                                          file});
        EXPECT_EQ(video.out, std::string("h264,") + c.size + ",60/1," + c.frames + "\n") << video.err;
        const Outcome audio = run("/bin/sh", {"-c", "ffprobe -v error -select_streams a:0 -show_entries "
                                                "stream=codec_name,sample_rate,channels -of csv=p=0 \"$0\"",
                                          file});
        EXPECT_EQ(audio.out, "aac,44100,2\n") << audio.err;
        // The temporary files are gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// --- Bad input ----------------------------------------------------------------------

TEST(Capture, BadInputEndsWithOneLineAndNoFinishedFiles) {
    const fs::path work = fresh_folder("bad");
    const std::string not_a_module = (work / "notes.xm").string();
    std::ofstream(not_a_module) << "these are not the notes you are looking for\n";
    const std::string plain_file = (work / "plain").string();
    std::ofstream(plain_file) << "x";
    // An ffmpeg that takes no pictures at all.
    const fs::path broken_tools = work / "tools";
    fs::create_directories(broken_tools);
    std::ofstream(broken_tools / "ffmpeg") << "#!/bin/sh\nexit 3\n";
    fs::permissions(broken_tools / "ffmpeg", fs::perms::owner_all);
    const std::string fixture = ZELKAR_FIXTURE_MODULE;
    const std::string out = (work / "out").string();
    const std::string video = (work / "out" / "show.mp4").string();
    const std::string empty_path = (work / "nothing-here").string();
    const std::string tools_path = broken_tools.string() + ":/usr/bin:/bin";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* path;    // PATH for the run, if not the usual
        int status;
        const char* names;   // what the message must name
    };
    const Case cases[] = {
        {"missing module", {"--module", (work / "none.xm").string(), "--out", out}, nullptr, 1, "none.xm"},
        {"not a module", {"--module", not_a_module, "--out", out}, nullptr, 1, "notes.xm"},
        {"module is a folder", {"--module", broken_tools.string(), "--out", out}, nullptr, 1, "tools"},
        {"folder under a file", {"--module", fixture, "--out", plain_file + "/sub"}, nullptr, 1, "plain/sub"},
        {"video without ffmpeg", {"--module", fixture, "--video", video}, empty_path.c_str(), 1, "ffmpeg"},
        {"ffmpeg that fails", {"--module", fixture, "--out", out, "--video", video}, tools_path.c_str(), 1,
         "ffmpeg"},
        {"unknown option", {"--module", fixture, "--out", out, "--colour"}, nullptr, 2, "--colour"},
        {"stray argument", {"--out", out, "zelkar.xm"}, nullptr, 2, "zelkar.xm"},
        {"option without value", {"--out", out, "--seconds"}, nullptr, 2, "--seconds"},
        {"bad number", {"--out", out, "--refresh", "60hz"}, nullptr, 2, "60hz"},
        {"bad scale", {"--video", video, "--scale", "0"}, nullptr, 2, "--scale"},
        {"nothing to write", {"--module", fixture}, nullptr, 2, "--out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        const Outcome r = capture(c.args, c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("zelkar-capture: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        // ffmpeg's own complaints may come first; the capture adds one line.
        if (c.path != tools_path.c_str()) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        if (!fs::exists(out)) continue;
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name.rfind("frame_", 0) == 0) << name << " left behind";
        }
    }
}

TEST(Capture, PicturesOfAnEarlierCaptureInTheFolderAreRemoved) {
    const fs::path out = fresh_folder("again");
    for (const char* name : {"frame_000100.png", ".frame_000101.png.part", "frame_poster.png", "notes.txt"}) {
        std::ofstream(out / name) << "earlier";
    }
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--seconds", "0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(out / "frame_000100.png"));
    EXPECT_FALSE(fs::exists(out / ".frame_000101.png.part"));
    EXPECT_TRUE(fs::exists(out / "frame_poster.png"));  // not a name the capture gives
    EXPECT_TRUE(fs::exists(out / "notes.txt"));
    // The six refreshes, the sound, the listing and the two files kept.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 6 + 2 + 2);
}

TEST(Capture, ASecondInterruptEndsACaptureStuckOnFfmpeg) {
    // An ffmpeg that never reads: the capture blocks writing its first picture.
    const fs::path work = fresh_folder("stuck");
    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    const fs::path ffmpeg_pid = work / "ffmpeg.pid";
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\necho $$ > '" << ffmpeg_pid.string() << "'\nexec sleep 30\n";
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    const std::string path = "PATH=" + tools.string() + ":/usr/bin:/bin";
    std::vector<std::string> all = {ZELKAR_CAPTURE, "--module", ZELKAR_FIXTURE_MODULE, "--video",
                                    (work / "show.mp4").string(), "--scale", "1"};
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ZELKAR_CAPTURE, &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Waits up to `tenths` tenths of a second for the capture to end; true if it did.
    int status = 0;
    auto ended = [&](int tenths) {
        for (int i = 0; i < tenths; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return true;
            ::usleep(100'000);
        }
        return false;
    };
    for (int i = 0; i < 100 && !fs::exists(ffmpeg_pid); ++i) ::usleep(100'000);
    EXPECT_FALSE(ended(5)) << "the capture ended before the interrupt";
    ::kill(pid, SIGINT);
    EXPECT_FALSE(ended(5)) << "the first interrupt ended a capture stuck on ffmpeg";
    ::kill(pid, SIGINT);
    const bool gone = ended(50);
    if (!gone) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(gone) << "the second interrupt did not end the capture";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    const pid_t stuck = static_cast<pid_t>(std::atol(read_text(ffmpeg_pid).c_str()));
    if (stuck > 0) ::kill(stuck, SIGKILL);
}

TEST(Capture, HelpDescribesTheOptions) {
    const Outcome r = capture({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--module", "--out", "--video", "--refresh", "--scale", "--seconds"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

// zelkar-capture run on the fixture module: the outputs are repeatable, the
// listing follows the sequencer's rules, the pictures carry the palette in
// force, the sound covers exactly the captured refreshes and fades out at the
// show's end, the video reads back in every container and size as sharp as
// the pictures; bad input, hostile modules, planted files, failures and
// signals leave nothing behind but what they should.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/song.h"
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

// Pointers to `strings`, ended by a null pointer: an argument list or an
// environment as posix_spawn takes it.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment; with PATH=`path` in place of its own PATH when `path` is given.
std::vector<std::string> environment_with_path(const char* path) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        if (path != nullptr && std::strncmp(*e, "PATH=", 5) == 0) continue;
        env_text.emplace_back(*e);
    }
    if (path != nullptr) env_text.push_back(std::string("PATH=") + path);
    return env_text;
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
    const std::vector<char*> argv = pointers_to(all);
    std::vector<std::string> env_text = environment_with_path(path);
    const std::vector<char*> envp = pointers_to(env_text);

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

// A whole show captured to a folder at `hz` refreshes a second, once per test
// program: the fixture with the soundtrack's written cues, given by hand, so
// that its scenes switch past orders 10, 29 and 45 and it closes past 58.
const fs::path& whole_show(int hz = 60) {
    static std::map<int, fs::path> shows;
    if (!shows.count(hz)) {
        const fs::path out = fresh_folder("show");
        const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--cues", "11,30,46,59", "--out", out.string(),
                                   "--refresh", std::to_string(hz)});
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
    // As whole_show() makes it: the soundtrack's written cues, given by hand.
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--cues", "11,30,46,59", "--out", again.string()});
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

        // A frame that begins at refresh `start` reads the song as it stands
        // two refreshes on, where a picture that follows a black one is seen.
        const auto read_at = [](long long start) { return start + 2; };
        // (A read past the last refresh listed can only be the one that ended the show.)
        const auto order_read = [&rows](long long start) {
            const auto at = static_cast<std::size_t>(start + 2);
            return at < rows.size() ? rows[at].order : 59;
        };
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
                EXPECT_GT(order_read(start), thresholds[scene]);
                EXPECT_LE(order_read(previous_start), thresholds[scene]);
                // In step with the sound, where the frames before ran once a
                // refresh: the new order's first frame sounds during the black
                // picture's refresh (the order before a refresh is that of the
                // last frame before it), so the new scene is seen from the
                // first refresh that begins after it.
                if (previous_start == start - 1) {
                    const auto black_at = static_cast<std::size_t>(s.first);
                    EXPECT_LE(rows[black_at].order, thresholds[scene]);
                    ASSERT_LT(black_at + 1, rows.size());
                    EXPECT_GT(rows[black_at + 1].order, thresholds[scene]);
                }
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
            while (ms_at(read_at(wait_ends), hz) - ms_at(read_at(start), hz) < periods[scene]) ++wait_ends;
            // The frame that reads an order past 58 is the last: the show closes when its wait ends.
            if (order_read(start) > 58) {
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

// Each switch against the song's timeline, the frame where the new order's
// first sound is: the black picture is seen in the refresh that sound falls
// in, the new scene's first picture from the next refresh on.
TEST(Capture, EachNewSceneIsSeenFromTheRefreshAfterItsOrdersFirstSound) {
    struct Case {
        const char* name;
        const char* module;
    };
    for (const Case& c : {Case{"fixture", ZELKAR_FIXTURE_MODULE}, Case{"soundtrack", ZELKAR_SOUNDTRACK}}) {
        SCOPED_TRACE(c.name);
        fs::path out = whole_show(60);
        if (c.module != std::string(ZELKAR_FIXTURE_MODULE)) {
            out = fresh_folder("soundtrack");
            const Outcome r = capture({"--module", c.module, "--out", out.string()});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::vector<Row> rows = read_listing(out);
        std::string error;
        zelkar::Song song;
        ASSERT_TRUE(song.load(c.module, sample_rate, zelkar::SongChoice{}, error)) << error;
        const zelkar::SongTimeline& timeline = song.timeline();
        constexpr long long frames_per_refresh = sample_rate / 60;
        for (const auto& [order, scene] : {std::pair{11, 'B'}, std::pair{30, 'C'}, std::pair{46, 'D'}}) {
            SCOPED_TRACE(scene);
            const std::int64_t sound = timeline.first_sample_frame_of(order);
            ASSERT_GT(sound, 0);
            const auto black = static_cast<std::size_t>(sound / frames_per_refresh);
            ASSERT_LT(black + 1, rows.size());
            EXPECT_EQ(rows[black].scene, scene - 1);
            EXPECT_TRUE(all_zero(read_png(out / frame_name(black)).pixels));
            EXPECT_EQ(rows[black + 1].scene, scene);
            EXPECT_EQ(rows[black + 1].scene_frames, 0);
        }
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

// Two channels, one pattern of `rows` rows played `orders` times: a square-wave
// note on its first row, then silence.
xm::Module one_note_song(int tempo, int bpm, int rows, int orders) {
    xm::Module song;
    song.channels = 2;
    song.tempo = tempo;
    song.bpm = bpm;
    xm::Instrument tone;
    for (int i = 0; i < 2000; ++i) tone.sample.data.push_back(static_cast<std::int16_t>((i % 32 < 16) ? 8000 : -8000));
    song.instruments.push_back(tone);
    xm::Pattern pattern(rows, song.channels);
    pattern.at(0, 0) = xm::Note{xm::note_c4, 1, 0, 0, 0};
    song.patterns.push_back(pattern);
    song.orders.assign(static_cast<std::size_t>(orders), 0);
    return song;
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
        const xm::Module song = one_note_song(2, 125, 2, c.orders);
        const fs::path work = fresh_folder("short");
        const std::string module = (work / "short.xm").string();
        ASSERT_TRUE(xm::write_xm_file(song, module));

        // The written cues by hand: the show would end past order 58, which the song never reaches.
        const fs::path out = work / "out";
        const Outcome r = capture({"--module", module, "--out", out.string(), "--cues", "11,30,46,59"});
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

// --- Running the capture in the background -----------------------------------------

bool have(const char* program) { return run("/bin/sh", {"-c", std::string("command -v ") + program}).status == 0; }

// An ffmpeg stand-in in `folder`/tools: it lists the encoders a capture asks
// for, and runs the shell commands `body` for anything else. A PATH with it first.
std::string fake_ffmpeg(const fs::path& folder, const std::string& body) {
    const fs::path tools = folder / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\n"
                                       "case \" $* \" in *\" -encoders \"*) for e in libx264 libvpx-vp9 aac libopus flac;"
                                       " do echo \" V..... $e  x\"; done; exit 0;; esac\n"
                                    << body << "\n";
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    return tools.string() + ":/usr/bin:/bin";
}

// Starts the capture without waiting for it, its standard error into `err`;
// `path` replaces PATH when not empty; `blocked` signals start out blocked.
pid_t start_capture(const std::vector<std::string>& args, const fs::path& err, const std::string& path = "",
                    const std::vector<int>& blocked = {}) {
    std::vector<std::string> all = {ZELKAR_CAPTURE};
    all.insert(all.end(), args.begin(), args.end());
    const std::vector<char*> argv = pointers_to(all);
    std::vector<std::string> env_text = environment_with_path(path.empty() ? nullptr : path.c_str());
    const std::vector<char*> envp = pointers_to(env_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal_number : blocked) sigaddset(&mask, signal_number);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, ZELKAR_CAPTURE, &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits up to `tenths` tenths of a second for `pid` to end: its exit status
// (128 + the signal that ended it), or -1 if it still runs.
int wait_up_to(pid_t pid, int tenths) {
    for (int i = 0; i < tenths; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::usleep(100'000);
    }
    return -1;
}

// Ends a process that should have ended.
void end_for_good(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Waits up to ten seconds for `path` to appear.
bool appears(const fs::path& path) {
    for (int i = 0; i < 100; ++i) {
        if (fs::exists(fs::symlink_status(path))) return true;
        ::usleep(100'000);
    }
    return false;
}

// Every entry of a folder: its kind and, for a regular file, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::file_type type = fs::symlink_status(entry.path()).type();
        std::string what = std::to_string(static_cast<int>(type));
        if (type == fs::file_type::regular) what += ":" + read_text(entry.path());
        entries[entry.path().filename()] = what;
    }
    return entries;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The samples of a WAV file the capture wrote.
std::vector<std::int16_t> wav_samples(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)));
    }
    return samples;
}

// --- Video -----------------------------------------------------------------------

// Frame `n` of a video, decoded to RGB as its BT.709 tags say.
std::vector<std::uint8_t> video_frame(const std::string& file, int n) {
    const fs::path raw = fresh_folder("frame") / "frame.rgb";
    const Outcome r = run("/bin/sh", {"-c",
                                      "ffmpeg -v error -nostdin -i \"$0\" -vf "
                                      "'select=eq(n\\," + std::to_string(n) +
                                          "),scale=in_color_matrix=bt709:in_range=tv' -frames:v 1 "
                                          "-f rawvideo -pix_fmt rgb24 -y \"$1\"",
                                      file, raw.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(raw);
}

TEST(Capture, VideoInEveryContainerAndSizeReadsBackAsSharpAsThePictures) {
    if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* file;
        std::vector<std::string> args;
        const char* codecs;  // video, audio
        int width, height;   // of the frame
        int left, top, picture_width, picture_height;
    };
    const Case cases[] = {
        {"show.mp4", {}, "h264,aac", 1280, 960, 0, 0, 1280, 960},  // the default: scale 4
        {"show.mp4", {"--scale", "1"}, "h264,aac", 320, 240, 0, 0, 320, 240},
        {"show.webm", {"--size", "720p"}, "vp9,opus", 1280, 720, 160, 0, 960, 720},
        {"show.MKV", {"--size", "1080p"}, "h264,flac", 1920, 1080, 240, 0, 1440, 1080},
        {"show.mp4", {"--size", "700x600"}, "h264,aac", 700, 600, 0, 38, 700, 524},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path folder = fresh_folder("video");
        const std::string file = (folder / c.file).string();
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE, "--seconds", "0.5",
                                         "--out", (folder / "pictures").string(), "--video", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = capture(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the pictures' folder and the video: no temporary file is left.
        EXPECT_EQ(entries_in(folder), 2u);

        auto probe = [&](const char* stream, const char* entries) {
            const Outcome p = run("/bin/sh", {"-c", std::string("ffprobe -v error -select_streams ") + stream +
                                                        " -count_frames -show_entries " + entries +
                                                        " -of csv=p=0 \"$0\"",
                                              file});
            EXPECT_EQ(p.status, 0) << p.err;
            return p.out;
        };
        const std::string codecs = c.codecs;
        const std::string video_codec = codecs.substr(0, codecs.find(','));
        EXPECT_EQ(probe("v:0", "stream=codec_name,width,height,nb_read_frames"),
                  video_codec + "," + std::to_string(c.width) + "," + std::to_string(c.height) + ",30\n");
        EXPECT_EQ(probe("a:0", "stream=codec_name"), codecs.substr(codecs.find(',') + 1) + "\n");
        const double duration = std::atof(probe("v:0", "format=duration").c_str());
        EXPECT_NEAR(duration, 0.5, 0.05);

        // Refresh 20 against its PNG, scaled by nearest neighbour into the frame, black around it.
        const Picture png = read_png(folder / "pictures" / frame_name(20));
        const std::vector<std::uint8_t> got = video_frame(file, 20);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3);
        double error[3] = {};
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int px = x - c.left;
                const int py = y - c.top;
                const bool inside = px >= 0 && px < c.picture_width && py >= 0 && py < c.picture_height;
                const std::size_t index =
                    inside ? png.pixels[static_cast<std::size_t>(py * 200 / c.picture_height * 320 +
                                                                 px * 320 / c.picture_width)]
                           : 0;
                for (int k = 0; k < 3; ++k) {
                    const int want = inside ? png.palette[index * 3 + static_cast<std::size_t>(k)] : 0;
                    const int have_value = got[(static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                                                static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(k)];
                    error[k] += std::abs(want - have_value);
                }
            }
        }
        for (double& e : error) e /= static_cast<double>(c.width) * c.height;
        // The mean error per channel, of 255 (measured: 0.1 to 1.6, and 2.8 for
        // blue at one pixel a pixel, where 4:2:0 halves the colours): a picture
        // shifted by a pixel, or blurred, is far off.
        const double bound = c.width == 320 ? 5.0 : 3.0;
        for (int k = 0; k < 3; ++k) EXPECT_LT(error[k], bound) << "channel " << k;
    }
}

// --- Bad input ----------------------------------------------------------------------

TEST(Capture, BadInputEndsWithOneLineAndNoFiles) {
    const fs::path work = fresh_folder("bad");
    const std::string not_a_module = (work / "notes.xm").string();
    std::ofstream(not_a_module) << "these are not the notes you are looking for\n";
    const std::string plain_file = (work / "plain").string();
    std::ofstream(plain_file) << "x";
    const std::string fifo = (work / "fifo.xm").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = (work / "socket.xm").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // An ffmpeg that does nothing at all.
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
        {"module is a folder", {"--module", broken_tools.string(), "--out", out}, nullptr, 1, "not a regular file"},
        {"module is a FIFO", {"--module", fifo, "--out", out}, nullptr, 1, "not a regular file"},
        {"module is a device", {"--module", "/dev/zero", "--out", out}, nullptr, 1, "not a regular file"},
        {"module is a socket", {"--module", socket_path, "--out", out}, nullptr, 1, "not a regular file"},
        {"folder under a file", {"--module", fixture, "--out", plain_file + "/sub"}, nullptr, 1, "plain/sub"},
        {"video without ffmpeg", {"--module", fixture, "--video", video}, empty_path.c_str(), 1, "ffmpeg"},
        {"ffmpeg that fails", {"--module", fixture, "--out", out, "--video", video}, tools_path.c_str(), 1,
         "ffmpeg"},
        {"unknown option", {"--module", fixture, "--out", out, "--colour"}, nullptr, 2, "--colour"},
        {"stray argument", {"--out", out, "zelkar.xm"}, nullptr, 2, "zelkar.xm"},
        {"option without value", {"--out", out, "--seconds"}, nullptr, 2, "--seconds"},
        {"bad number", {"--out", out, "--refresh", "60hz"}, nullptr, 2, "60hz"},
        {"bad scale", {"--video", video, "--scale", "0"}, nullptr, 2, "--scale"},
        {"unknown container", {"--video", (work / "show.avi").string()}, nullptr, 2, ".webm"},
        {"no name before the extension", {"--video", (work / ".mp4").string()}, nullptr, 2, ".mp4"},
        {"size of odd sides", {"--video", video, "--size", "641x480"}, nullptr, 2, "641x480"},
        {"size below the picture", {"--video", video, "--size", "318x240"}, nullptr, 2, "--size"},
        {"size without a height", {"--video", video, "--size", "1920x"}, nullptr, 2, "--size"},
        {"size and scale", {"--video", video, "--size", "720p", "--scale", "2"}, nullptr, 2, "not both"},
        {"size without video", {"--out", out, "--size", "720p"}, nullptr, 2, "--video"},
        {"nothing to write", {"--module", fixture}, nullptr, 2, "--out"},
        {"cues of three points", {"--out", out, "--cues", "11,30,46"}, nullptr, 2, "--cues wants four points"},
        {"cues that do not rise", {"--out", out, "--cues=1:00,0:30,2:00,3:00"}, nullptr, 2, "'1:00,0:30,2:00,3:00'"},
        {"loop with a value", {"--out", out, "--loop=2", "--seconds", "5"}, nullptr, 2, "--loop"},
        {"loop without an end", {"--out", out, "--loop"}, nullptr, 2, "--seconds"},
        {"audio delay", {"--out", out, "--audio-delay", "200"}, nullptr, 2, "--audio-delay is for the live show"},
        {"subsong not a number", {"--out", out, "--subsong", "x"}, nullptr, 2, "--subsong wants"},
        {"subsong the module lacks", {"--module", fixture, "--out", out, "--subsong", "3"}, nullptr, 2, "subsong"},
        // Names as the user's terminal must not take them: quoted, their controls written out.
        {"name with a newline", {"--module", (work / "new\nline.xm").string(), "--out", out}, nullptr, 1,
         "new\\nline.xm': No such file"},
        {"name with terminal controls", {"--module", (work / "esc\x1b]0;title\a\x1b[31mmissing.xm").string(), "--out", out},
         nullptr, 1, "esc\\e]0;title\\a\\e[31mmissing.xm'"},
        {"option with a newline", {"--out", out, "--colour\nred"}, nullptr, 2, "'--colour\\nred'"},
        // Every refused number says its range.
        {"seconds beyond a day", {"--out", out, "--seconds", "86401"}, nullptr, 2, "above 0 and at most 86400"},
        {"no seconds", {"--out", out, "--seconds", "0"}, nullptr, 2, "above 0 and at most 86400"},
        {"refresh beyond", {"--out", out, "--refresh", "1001"}, nullptr, 2, "from 1 to 1000"},
        {"scale beyond", {"--video", video, "--scale", "17"}, nullptr, 2, "from 1 to 16"},
        // Frames beyond 8K take ffmpeg gigabytes: refused before anything starts.
        {"frame beyond 8K", {"--video", video, "--size", "8192x8192"}, nullptr, 2, "320x240 to 7680x4320"},
        {"frame wider than 8K", {"--video", video, "--size", "7682x4320"}, nullptr, 2, "320x240 to 7680x4320"},
        {"frame taller than 8K", {"--video", video, "--size", "3840x4322"}, nullptr, 2, "320x240 to 7680x4320"},
        // A name given twice is a mistake, not the last word.
        {"two output folders", {"--out", out, "--out", out + "2"}, nullptr, 2, "'--out' is given twice"},
        {"two videos", {"--video", video, "--video=" + video}, nullptr, 2, "'--video' is given twice"},
        {"two modules", {"--module", fixture, "--module", fixture, "--out", out}, nullptr, 2,
         "'--module' is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        const Outcome r = capture(c.args, c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("zelkar-capture: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a terminal control in: " << r.err;
        EXPECT_FALSE(fs::exists(out)) << "the output folder was left behind";
        EXPECT_FALSE(fs::exists(out + "2"));
    }
    ::close(listener);
}

TEST(Capture, HostileModulesAreRefusedOrPlayedWithinBounds) {
    // Each would make libopenmpt reserve gigabytes, or read outside the file,
    // if it got to load it unchecked.
    const fs::path work = fresh_folder("hostile");
    const fs::path corpus = work / "corpus";
    const Outcome made = run(ZELKAR_MAKE_NASTY_MODULES, {ZELKAR_FIXTURE_MODULE, corpus.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case {
        const char* file;
        const char* reason;  // null: it may play, or be refused
    };
    const Case cases[] = {
        {"channels-127-patterns-65534.xm", "127 channels (at most 32)"},
        {"channels-64-patterns-65534.xm", "64 channels"},
        {"patterns-65534.xm", "65534 patterns (at most 256)"},
        {"channels-33.xm", "33 channels"},
        {"channels-0.xm", "no channels (an XM module has 1 to 32)"},
        {"instruments-1000.xm", "1000 instruments (at most 128)"},
        {"song-positions-1000.xm", "1000 song positions (at most 256)"},
        {"rows-1024.xm", "1024 rows in a pattern (at most 256)"},
        {"samples-200.xm", "200 samples in an instrument (at most 16)"},
        {"header-size-outside.xm", "damaged"},
        {"header-size-19.xm", "claims 19 bytes, fewer than the 20 of its own fields"},
        {"pattern-header-outside.xm", "damaged"},
        {"version-1.02.xm", "version other than 1.04"},
        {"ogg-sample.xm", "samples are compressed"},
        {"cut-in-header.xm", "cut short"},
        {"cut-in-half.xm", nullptr},
        // Not an XM module: libopenmpt meets the memory budget loading it.
        {"mptm-patterns-4000.mptm", "it would take more memory than a module may (384 MiB)"},
    };
    // Every file the corpus holds is in the table.
    std::string listed;
    for (const Case& c : cases) listed += std::string(c.file) + "\n";
    EXPECT_EQ(made.out, listed);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = work / "out";
        fs::remove_all(out);
        const Outcome r = capture({"--module", (corpus / c.file).string(), "--out", out.string(), "--seconds", "1"});
        if (c.reason == nullptr && r.status == 0) continue;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        if (c.reason != nullptr) {
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(Capture, StoredMutantsAreRefusedAsTheyWereWhenFound) {
    // Mutants of the project's own songs in every format that the mutation
    // campaign's ways of mutating turned into refusals: each keeps its exit
    // status and the rest of its line after the file's name.
    const fs::path stored = ZELKAR_STORED_MUTANTS;
    std::ifstream expected(stored / "expected.tsv");
    ASSERT_TRUE(expected.is_open()) << stored;
    std::string line;
    while (std::getline(expected, line)) {
        std::istringstream fields(line);
        std::string file, status, rest;
        ASSERT_TRUE(std::getline(fields, file, '\t') && std::getline(fields, status, '\t') &&
                    std::getline(fields, rest))
            << line;
        SCOPED_TRACE(file);
        const fs::path out = fresh_folder("mutant") / "out";
        const std::string module = (stored / file).string();
        const Outcome r = capture({"--module", module, "--out", out.string(), "--seconds", "0.1", "--refresh", "10"});
        EXPECT_EQ(r.status, std::stoi(status));
        EXPECT_EQ(r.err, "zelkar-capture: '" + module + "'" + rest + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// --- The output folder and files ------------------------------------------------------

TEST(Capture, OnlyRegularFilesAreReplacedAndTemporaryFilesAreNew) {
    const fs::path work = fresh_folder("planted");
    const fs::path precious = work / "precious";
    std::ofstream(precious) << "keep";
    const std::string fake = fake_ffmpeg(work, "exit 0");
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        const char* at;     // under the case's folder; "out/..." for the pictures' folder
        std::function<void(const fs::path&)> plant;
        const char* kind;   // what the message calls it
    };
    const Case refused[] = {
        {"FIFO as the listing", "out/frames.csv", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "a FIFO"},
        {"folder as the sound", "out/audio.wav", [](const fs::path& p) { fs::create_directory(p); }, "a folder"},
        {"link to a device as a picture", "out/frame_000003.png",
         [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "a symbolic link"},
        {"device as the video", "show.mp4",
         [root](const fs::path& p) {
             if (root) {
                 ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3));
             } else {
                 ::mkfifo(p.c_str(), 0600);
             }
         },
         root ? "a device" : "a FIFO"},
        {"link to a file as the video", "show.mkv",
         [&](const fs::path& p) { fs::create_symlink(precious, p); }, "a symbolic link"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fresh_folder("refused");
        fs::create_directories(folder / "out");
        const fs::path planted = folder / c.at;
        c.plant(planted);
        const auto before = snapshot(folder / "out");
        const auto folder_before = snapshot(folder);
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE, "--seconds", "0.1"};
        if (std::string(c.at).rfind("out/", 0) == 0) {
            args.insert(args.end(), {"--out", (folder / "out").string()});
        } else {
            args.insert(args.end(), {"--video", planted.string()});
        }
        const Outcome r = capture(args, fake.c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(planted.filename().string() + "' is " + c.kind), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(snapshot(folder / "out") == before) << "the pictures' folder changed";
        EXPECT_TRUE(snapshot(folder) == folder_before) << "the folder changed";
    }
    EXPECT_EQ(read_text(precious), "keep");

    // Links planted under the temporary names are not followed: they give way.
    const fs::path out = work / "out";
    fs::create_directories(out);
    for (const char* name : {".audio.wav.part", ".frames.csv.part", ".frame_000000.png.part"}) {
        fs::create_symlink(precious, out / name);
    }
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--seconds", "0.1", "--out", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(precious), "keep");
    EXPECT_EQ(entries_in(out), 6u + 2u);

    // A video name as long as a name may be: the temporary names are shorter.
    if (have("ffmpeg")) {
        const fs::path long_name = work / (std::string(251, 'x') + ".mp4");
        const Outcome v = capture({"--module", ZELKAR_FIXTURE_MODULE, "--seconds", "0.1", "--video", long_name.string()});
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_TRUE(fs::is_regular_file(long_name));
    }
}

TEST(Capture, AFailedCaptureLeavesTheFolderAsItFoundIt) {
    const fs::path work = fresh_folder("failed");
    const fs::path out = work / "out";
    ASSERT_EQ(capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--seconds", "0.2"}).status, 0);
    const auto before = snapshot(out);
    // An ffmpeg that takes a few pictures and then gives up, saying why.
    const std::string giving_up = fake_ffmpeg(
        work, "head -c 3000000 > /dev/null\necho 'frame= 1' >&2\necho 'Error writing: No space left on device' >&2\nexit 1");

    struct Case {
        const char* name;
        Outcome outcome;
        const char* says;
    };
    const Case cases[] = {
        // Files may not grow beyond 50 KiB, as on a full disk.
        {"file size limit",
         run("/bin/sh", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", ZELKAR_CAPTURE, "--module", ZELKAR_FIXTURE_MODULE,
                         "--out", out.string()}),
         "File too large"},
        // Its own last words end the capture's one line.
        {"ffmpeg gives up",
         capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--video", (work / "show.mp4").string(),
                  "--scale", "1"},
                 giving_up.c_str()),
         "ffmpeg stopped taking pictures: ffmpeg says: Error writing: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome.status, 1);
        EXPECT_EQ(std::count(c.outcome.err.begin(), c.outcome.err.end(), '\n'), 1) << c.outcome.err;
        EXPECT_NE(c.outcome.err.find(c.says), std::string::npos) << c.outcome.err;
        EXPECT_TRUE(snapshot(out) == before) << "the earlier capture changed";
    }
    EXPECT_FALSE(fs::exists(work / "show.mp4"));
    // The earlier capture, the stand-in's folder and nothing else.
    EXPECT_EQ(entries_in(work), 2u);
}

TEST(Capture, AFailedCaptureRemovesTheFoldersItMadeAndNoOthers) {
    const fs::path work = fresh_folder("made");
    const std::string giving_up = fake_ffmpeg(work, "head -c 3000000 > /dev/null\nexit 1");
    fs::create_directories(work / "there" / "empty");
    const std::string video = (work / "show.mp4").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"no folder for the video", {"--out", (work / "new").string(), "--video", (work / "none" / "x.mp4").string()},
         "none/x.mp4"},
        {"three folders deep", {"--out", (work / "a" / "b" / "c").string(), "--video", video, "--scale", "1"},
         "ffmpeg stopped taking pictures"},
        {"inside empty folders that were there",
         {"--out", (work / "there" / "empty" / "new" / "deeper").string(), "--video", video, "--scale", "1"},
         "ffmpeg stopped taking pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = capture(args, giving_up.c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(work)) {
            if (entry.path().parent_path() != work / "tools") left.push_back(fs::relative(entry.path(), work).string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"there", "there/empty", "tools"}));
    }
}

// A small file system of its own, filled to the brim by the capture: it
// needs root (where CI runs the tests) and a system that lets it mount one.
TEST(Capture, AFullDiskEndsTheCaptureWithItsCauseAndLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path full = fresh_folder("full");
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    std::vector<Case> cases = {
        {"pictures three folders deep", {"--out", (full / "a" / "b" / "c").string()}, "No space left on device"},
    };
    // ffmpeg fills it first with frames this large; its cause ends the capture's line.
    if (have("ffmpeg")) {
        cases.push_back({"video", {"--video", (full / "show.mp4").string(), "--size", "1920x1080", "--seconds", "1"},
                         "ffmpeg says: Error closing file '"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = capture(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(entries_in(full), 0u) << "left on the full disk";
    }
    ::umount2(full.c_str(), MNT_DETACH);
}

TEST(Capture, AWriteProtectedFileIsReplacedOnlyWithForce) {
    const fs::path work = fresh_folder("protected");
    const std::string fake = fake_ffmpeg(work, "cat > /dev/null");
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct Case {
        const char* name;
        const char* at;  // "out/..." for a name in the pictures' folder
        bool force;
    };
    const Case cases[] = {
        {"video", "show.mp4", false},
        {"video with --force", "show.mp4", true},
        {"somebody's picture", "out/frame_000001.png", false},
        {"somebody's listing", "out/frames.csv", false},
        {"somebody's sound", "out/audio.wav", false},
        {"somebody's sound with --force", "out/audio.wav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fresh_folder("case");
        fs::create_directories(folder / "out");
        const fs::path planted = folder / c.at;
        std::ofstream(planted) << "precious";
        fs::permissions(planted, read_only);
        std::vector<std::string> args = {"--module", ZELKAR_FIXTURE_MODULE, "--seconds", "0.1"};
        if (std::string(c.at).rfind("out/", 0) == 0) {
            args.insert(args.end(), {"--out", (folder / "out").string()});
        } else {
            args.insert(args.end(), {"--video", planted.string()});
        }
        if (c.force) args.push_back("--force");
        const auto before = snapshot(folder / "out");
        const auto folder_before = snapshot(folder);
        const Outcome r = capture(args, fake.c_str());
        if (c.force) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(read_text(planted), "precious");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'" + planted.string() + "' is write-protected; give --force to replace it\n"),
                  std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(fs::status(planted).permissions(), read_only);
        EXPECT_TRUE(snapshot(folder / "out") == before) << "the pictures' folder changed";
        EXPECT_TRUE(snapshot(folder) == folder_before) << "the folder changed";
    }

    // An earlier capture's own files, write-protected, are replaced as before.
    const fs::path earlier = work / "earlier";
    ASSERT_EQ(capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", earlier.string(), "--seconds", "0.2"}).status, 0);
    for (const auto& entry : fs::directory_iterator(earlier)) fs::permissions(entry.path(), read_only);
    const Outcome again = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", earlier.string(), "--seconds", "0.1"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_listing(earlier).size(), 6u);
    EXPECT_FALSE(fs::exists(earlier / "frame_000011.png"));
}

// The names of the temporary files and locks that captures leave beside a video when they are killed.
std::vector<std::string> leftovers_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".zelkar-capture-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Capture, AFolderTakesOneCaptureAtATimeAndOneThatDiesLetsGo) {
    const fs::path work = fresh_folder("lock");
    const fs::path out = work / "out";
    const fs::path ffmpeg_pid = work / "ffmpeg.pid";
    // The first capture stays on: its ffmpeg never reads.
    const std::string stuck = fake_ffmpeg(work, "echo $$ > '" + ffmpeg_pid.string() + "'\nexec sleep 30");
    const pid_t first = start_capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--video",
                                       (work / "show.mp4").string(), "--scale", "1"},
                                      work / "first.err", stuck);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(appears(ffmpeg_pid)) << read_text(work / "first.err");
    ::usleep(200'000);  // its ffmpeg is the last thing it starts

    const Outcome second = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--seconds", "0.1"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("'" + out.string() + "' is in use by another capture"), std::string::npos) << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;

    // The video's name is taken as the folder is; a video of another name
    // beside it goes ahead and leaves the first one's files alone.
    const std::string fine = fake_ffmpeg(work / "fine", "cat > /dev/null");
    const std::vector<std::string> first_files = leftovers_in(work);
    EXPECT_EQ(first_files.size(), 4u);  // its lock, pictures, sound and the video with sound
    const Outcome same_video = capture({"--module", ZELKAR_FIXTURE_MODULE, "--video", (work / "show.mp4").string(),
                                        "--seconds", "0.1"},
                                       fine.c_str());
    EXPECT_EQ(same_video.status, 1);
    EXPECT_NE(same_video.err.find("the video '" + (work / "show.mp4").string() + "' is in use by another capture\n"),
              std::string::npos) << same_video.err;
    EXPECT_EQ(std::count(same_video.err.begin(), same_video.err.end(), '\n'), 1) << same_video.err;
    const Outcome other_video = capture({"--module", ZELKAR_FIXTURE_MODULE, "--video", (work / "other.mp4").string(),
                                         "--seconds", "0.1"},
                                        fine.c_str());
    EXPECT_EQ(other_video.status, 0) << other_video.err;
    EXPECT_EQ(leftovers_in(work), first_files);

    end_for_good(first);
    end_for_good(static_cast<pid_t>(std::atol(read_text(ffmpeg_pid).c_str())));
    const Outcome third = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--seconds", "0.1"});
    EXPECT_EQ(third.status, 0) << third.err;
    // The third capture alone: what the first left behind is gone.
    EXPECT_EQ(entries_in(out), 6u + 2u);
    // And beside the video, the next capture there removes what the dead one left.
    EXPECT_EQ(leftovers_in(work), first_files);
    const Outcome fourth = capture({"--module", ZELKAR_FIXTURE_MODULE, "--video", (work / "other.mp4").string(),
                                    "--seconds", "0.1"},
                                   fine.c_str());
    EXPECT_EQ(fourth.status, 0) << fourth.err;
    EXPECT_TRUE(leftovers_in(work).empty());
}

TEST(Capture, PicturesOfAnEarlierCaptureInTheFolderAreRemoved) {
    const fs::path out = fresh_folder("again");
    const char* removed[] = {"frame_000100.png", "frame_1000000.png", ".frame_000101.png.part"};
    // Names the capture never gives.
    const char* kept[] = {"frame_poster.png", "notes.txt", "frame_1234567890.png", "frame_0000001.png",
                          "frame_12345.png", ".frame_1234567890.png.part", "frame_000001.png.bak"};
    for (const char* name : removed) std::ofstream(out / name) << "earlier";
    for (const char* name : kept) std::ofstream(out / name) << "earlier";
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--seconds", "0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : removed) EXPECT_FALSE(fs::exists(out / name)) << name;
    for (const char* name : kept) EXPECT_EQ(read_text(out / name), "earlier") << name;
    // The six refreshes, the sound, the listing and the files kept.
    EXPECT_EQ(entries_in(out), 6 + 2 + std::size(kept));
}

// --- Signals --------------------------------------------------------------------------

TEST(Capture, StopSignalsEndTheCaptureTheOrderlyWay) {
    // A song of hours: one note, then rows of the slowest tempo.
    const fs::path work = fresh_folder("signals");
    const xm::Module song = one_note_song(31, 32, 64, 100);
    const std::string module = (work / "long.xm").string();
    ASSERT_TRUE(xm::write_xm_file(song, module));

    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const fs::path out = work / ("out-" + std::to_string(signal_number));
        const fs::path err = work / "err";
        const pid_t pid = start_capture({"--module", module, "--out", out.string()}, err);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(appears(out / ".frame_000030.png.part"));
        ::kill(pid, signal_number);
        const int status = wait_up_to(pid, 100);
        if (status < 0) end_for_good(pid);
        EXPECT_EQ(status, 130);
        EXPECT_NE(read_text(err).find("interrupted"), std::string::npos) << read_text(err);
        // A capture of its own: every refresh listed has its picture and its sound.
        const std::vector<Row> rows = read_listing(out);
        EXPECT_GT(rows.size(), 30u);
        EXPECT_EQ(entries_in(out), rows.size() + 2);
        EXPECT_EQ(static_cast<long long>(fs::file_size(out / "audio.wav")),
                  44 + samples_before(static_cast<long long>(rows.size()), 60) * 4);
    }

    // A signal that is already there when the program starts ends it before it writes anything.
    const fs::path out = work / "early";
    const pid_t pid = start_capture({"--module", module, "--out", out.string()}, work / "err", "", {SIGHUP});
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGHUP);
    const int status = wait_up_to(pid, 100);
    if (status < 0) end_for_good(pid);
    EXPECT_EQ(status, 130);
    EXPECT_NE(read_text(work / "err").find("before the capture began"), std::string::npos) << read_text(work / "err");
    EXPECT_FALSE(fs::exists(out));
}

TEST(Capture, AWriteToAClosedPipeIsReported) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const fs::path err = fresh_folder("pipe") / "err";
    std::vector<std::string> all = {ZELKAR_CAPTURE, "--help"};
    const std::vector<char*> argv = pointers_to(all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ZELKAR_CAPTURE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    const int status = wait_up_to(pid, 100);
    if (status < 0) end_for_good(pid);
    EXPECT_EQ(status, 1);
    EXPECT_NE(read_text(err).find("cannot write the help text"), std::string::npos) << read_text(err);
}

TEST(Capture, ASecondInterruptEndsACaptureStuckOnFfmpeg) {
    // An ffmpeg that never reads: the capture blocks once the pipe and the
    // pictures waiting for it are full.
    const fs::path work = fresh_folder("stuck");
    const fs::path ffmpeg_pid = work / "ffmpeg.pid";
    const std::string path = fake_ffmpeg(work, "echo $$ > '" + ffmpeg_pid.string() + "'\nexec sleep 30");
    const pid_t pid = start_capture({"--module", ZELKAR_FIXTURE_MODULE, "--video", (work / "show.mp4").string(),
                                     "--scale", "1"},
                                    work / "err", path);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(appears(ffmpeg_pid));
    EXPECT_EQ(wait_up_to(pid, 5), -1) << "the capture ended before the interrupt";
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_up_to(pid, 5), -1) << "the first interrupt ended a capture stuck on ffmpeg";
    ::kill(pid, SIGINT);
    const int status = wait_up_to(pid, 50);
    if (status < 0) end_for_good(pid);
    EXPECT_EQ(status, 128 + SIGINT) << "the second interrupt did not end the capture";
    end_for_good(static_cast<pid_t>(std::atol(read_text(ffmpeg_pid).c_str())));

    // Its unfinished files stay, named as a capture's: the next capture to the same name removes them.
    EXPECT_FALSE(leftovers_in(work).empty());
    const std::string fine = fake_ffmpeg(work / "fine", "cat > /dev/null");
    const Outcome next = capture({"--module", ZELKAR_FIXTURE_MODULE, "--video", (work / "show.mp4").string(),
                                  "--seconds", "0.1"},
                                 fine.c_str());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(leftovers_in(work).empty());
}

// --- The end of the song and its sound ---------------------------------------------------

TEST(Capture, TheSoundFadesOutWhenTheShowEndsByItself) {
    // The same refreshes cut off by --seconds keep their sound as it is.
    const long long refreshes = static_cast<long long>(read_listing(whole_show()).size());
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.17g", static_cast<double>(refreshes) / 60.0);
    const fs::path cut = fresh_folder("cut");
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", cut.string(), "--seconds", seconds});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(static_cast<long long>(read_listing(cut).size()), refreshes);

    const std::vector<std::int16_t> faded = wav_samples(whole_show() / "audio.wav");
    const std::vector<std::int16_t> plain = wav_samples(cut / "audio.wav");
    ASSERT_EQ(faded.size(), plain.size());
    const std::size_t frames = plain.size() / 2;
    const std::size_t n = std::min<std::size_t>(frames, sample_rate / 4);  // a quarter second
    for (std::size_t i = 0; i < 2 * (frames - n); ++i) ASSERT_EQ(faded[i], plain[i]) << "sample " << i;
    // Then a gain of (r / n)^2, r the frames that follow.
    for (std::size_t i = frames - n; i < frames; ++i) {
        const long long r_after = static_cast<long long>(frames - 1 - i);
        for (std::size_t k = 0; k < 2; ++k) {
            const long long squared = static_cast<long long>(n) * static_cast<long long>(n);
            const long long want = plain[2 * i + k] * r_after * r_after / squared;
            ASSERT_EQ(faded[2 * i + k], want) << "frame " << i;
        }
    }
    EXPECT_EQ(faded[faded.size() - 1], 0);
    EXPECT_EQ(faded[faded.size() - 2], 0);
}

TEST(Capture, ASongThatEndsInTheLastSceneIsNoEarlyEnd) {
    // At one refresh a second the fixture's song runs out within the refresh
    // in which it reaches the last scene.
    const fs::path out = fresh_folder("slow");
    const Outcome r = capture({"--module", ZELKAR_FIXTURE_MODULE, "--out", out.string(), "--refresh", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_listing(out).back().order, 59);
}

// --- What a person sees -----------------------------------------------------------------

TEST(Capture, ATerminalSeesProgressAndSpeed) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const fs::path work = fresh_folder("terminal");
    std::vector<std::string> all = {ZELKAR_CAPTURE, "--module", ZELKAR_FIXTURE_MODULE, "--out", (work / "out").string()};
    const bool video = have("ffmpeg");
    if (video) all.insert(all.end(), {"--video", (work / "show.mp4").string(), "--scale", "1"});
    const std::vector<char*> argv = pointers_to(all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ZELKAR_CAPTURE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Read until the capture, the terminal's last user, has closed it.
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    EXPECT_EQ(wait_up_to(pid, 100), 0) << text;
    for (const char* part : {"100%", " refreshes", "x real time", "left ", "captured in"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    }
    if (video) {
        EXPECT_NE(text.find("finishing the video"), std::string::npos) << text;
    }
}

TEST(Capture, HelpDescribesTheOptions) {
    const Outcome r = capture({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"--module", "--out", "--video", "--refresh", "--scale", "--size", "--seconds", "--cues",
                             "--loop", "--subsong", "1080p", ".mp4", ".webm", ".mkv", "SIGHUP", "130", "--force",
                             "at most 86400", "7680x4320"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

}  // namespace

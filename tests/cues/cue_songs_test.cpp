// Worked cue sheets for songs of many shapes, written by the tests' own XM
// writer and played through libopenmpt as the show plays them, and for a
// copy of the soundtrack; and the captures of a short song and of a long one
// from their start to their close.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cue_songs.h"
#include "music/song.h"
#include "show/cues.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;
using zelkar::Cue;
using zelkar::CueRule;
using zelkar::CueSheet;

constexpr int rate = 44100;

fs::path work_folder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("zelkar-cue-songs-" + std::to_string(::getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// Removes the songs and captures once the tests are over.
class WorkFolder : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_folder(), ignored);
    }
};
const ::testing::Environment* const work_folder_cleanup = ::testing::AddGlobalTestEnvironment(new WorkFolder);

std::string written(const xm::Module& song, const std::string& name) {
    const std::string path = (work_folder() / name).string();
    std::string error;
    EXPECT_TRUE(xm::write_xm_file(song, path, &error)) << error;
    return path;
}

// The rows of the song in `path`, as the ports load it; rate 0 if it does not load.
zelkar::SongRows rows_of(const std::string& path, int subsong) {
    zelkar::Song song;
    std::string error;
    if (!song.load(path, rate, zelkar::SongChoice{subsong, false}, error)) return {};
    return song.rows();
}

CueSheet sheet_of(const std::string& path, int subsong = 0) {
    const zelkar::SongRows timeline = rows_of(path, subsong);
    EXPECT_EQ(timeline.rate, rate);
    return zelkar::make_cue_sheet(timeline, zelkar::written_cues, {});
}

// Cues by time, each within the 2 ms the timeline's steps allow after the exact row start.
void expect_time_cues(const CueSheet& sheet, const std::array<std::uint32_t, 4>& ms) {
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sheet.cues[i].by, Cue::By::time);
        EXPECT_GE(sheet.cues[i].ms, ms[i]);
        EXPECT_LE(sheet.cues[i].ms, ms[i] + 2);
    }
}

// Orders of 8 rows of 60 ms (480 ms an order). B, C and D aim at 26.67 %,
// 57.78 % and 77.78 % of the song and move to the nearest order start; one
// or two orders are too few for that, and the cues go to row starts. Songs
// that play past the soundtrack's order 59 close with their end as well.
TEST(CueSongs, SongsOfOneToEightyOrders) {
    struct Case {
        int orders;
        CueRule rule;
        std::array<std::uint32_t, 4> ms;
    };
    const Case cases[] = {
        {1, CueRule::rows, {120, 300, 360, 480}},          // rows 2, 5, 6 of 8
        {2, CueRule::rows, {240, 540, 720, 960}},          // rows 4, 9, 12 of 16
        {9, CueRule::orders, {960, 2400, 3360, 4320}},     // orders 2, 5, 7
        {20, CueRule::orders, {2400, 5760, 7680, 9600}},   // orders 5, 12, 16
        {45, CueRule::orders, {5760, 12480, 16800, 21600}},  // orders 12, 26, 35
        {60, CueRule::orders, {7680, 16800, 22560, 28800}},  // orders 16, 35, 47
        {80, CueRule::orders, {10080, 22080, 29760, 38400}},  // orders 21, 46, 62
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders);
        const CueSheet sheet = sheet_of(written(cue_songs::even_song(c.orders, 8, 3), "even.xm"));
        EXPECT_EQ(sheet.rule, c.rule);
        expect_time_cues(sheet, c.ms);
    }
}

// The written cues go with the soundtrack's contents, not its name: a copy
// under another name keeps them, and the same song with one byte more is any
// other song.
TEST(CueSongs, TheSoundtrackUnderAnyNameKeepsTheWrittenCues) {
    const fs::path copy = work_folder() / "my favourite song.xm";
    fs::copy_file(ZELKAR_SOUNDTRACK, copy, fs::copy_options::overwrite_existing);
    const CueSheet sheet = sheet_of(copy.string());
    EXPECT_EQ(sheet.rule, CueRule::written);
    EXPECT_EQ(sheet.cues, (std::array<Cue, 4>{Cue{Cue::By::order, 11, 0}, Cue{Cue::By::order, 30, 0},
                                              Cue{Cue::By::order, 46, 0}, Cue{Cue::By::order, 59, 0}}));

    const fs::path changed = work_folder() / "zelkar.xm";
    fs::copy_file(ZELKAR_SOUNDTRACK, changed, fs::copy_options::overwrite_existing);
    std::ofstream(changed, std::ios::binary | std::ios::app).put('\0');
    const CueSheet other = sheet_of(changed.string());
    EXPECT_EQ(other.rule, CueRule::orders);
    EXPECT_EQ(other.cues[3].by, Cue::By::time);
}

TEST(CueSongs, ASongThatJumpsBackAndLoopsInsideAPattern) {
    // Heard: orders 0, 5, 6, 7 from 0, 480, 960, 1440 ms; back to 1 at 1920;
    // 2 at 2400 for 1440 ms (its rows three times); 3 at 3840, 4 at 4320, 8 at
    // 4800; the end at 5280. B aims at 1408 ms, C at 3051, D at 4107.
    const std::string path = written(cue_songs::jumping_song(), "jumping.xm");
    const zelkar::SongRows timeline = rows_of(path, 0);
    std::vector<int> orders_heard;
    for (const zelkar::RowStart& row : timeline.rows)
        if (orders_heard.empty() || orders_heard.back() != row.order) orders_heard.push_back(row.order);
    EXPECT_EQ(orders_heard, (std::vector<int>{0, 5, 6, 7, 1, 2, 3, 4, 8}));
    const CueSheet sheet = zelkar::make_cue_sheet(timeline, zelkar::written_cues, {});
    EXPECT_EQ(sheet.rule, CueRule::orders);
    // B at order 7, C at order 2 (after the jump back), D at order 4.
    expect_time_cues(sheet, {1440, 2400, 4320, 5280});
}

TEST(CueSongs, EachSubsongGetsTheSheetOfItsOwnTime) {
    const std::string path = written(cue_songs::two_subsong_song(), "two.xm");
    // Orders 0 to 4 (2.4 s), then orders 5 to 12 (3.84 s).
    expect_time_cues(sheet_of(path, 0), {480, 1440, 1920, 2400});
    expect_time_cues(sheet_of(path, 1), {960, 2400, 2880, 3840});
    const zelkar::SongRows second = rows_of(path, 1);
    ASSERT_FALSE(second.rows.empty());
    EXPECT_EQ(second.rows.front().order, 5);
    EXPECT_EQ(second.rows.front().start_sample_frame, 0);
    // There is no third.
    EXPECT_EQ(rows_of(path, 2).rate, 0);
}

// --- The capture of a short song -------------------------------------------------

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome capture(std::vector<std::string> args) {
    args.insert(args.begin(), ZELKAR_CAPTURE);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string err_file = (work_folder() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(err_file);
    std::stringstream text;
    text << in.rdbuf();
    outcome.err = text.str();
    return outcome;
}

struct Refresh {
    int index;
    unsigned song_ms;
    int order;
    char scene;
};

std::vector<Refresh> listing(const fs::path& out) {
    std::ifstream in(out / "frames.csv");
    std::string line;
    std::getline(in, line);
    std::vector<Refresh> rows;
    while (std::getline(in, line)) {
        Refresh r{};
        char comma = 0;
        std::stringstream fields(line);
        fields >> r.index >> comma >> r.song_ms >> comma >> r.order >> comma >> r.scene;
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::int16_t> wav_samples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8)));
    return samples;
}

int peak(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    int loudest = 0;
    for (std::size_t i = from; i < to; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    return loudest;
}

// Seven orders of 800 ms: 5.6 s. Scene B from order 2 (1.6 s), C from order 4
// (3.2 s), D from order 5 (4.0 s), the close at 5.6 s.
TEST(CueSongs, AShortSongIsCapturedFromItsStartToItsCloseWithEveryScene) {
    const std::string module = written(cue_songs::even_song(7, 8, 5), "short.xm");
    const fs::path out = work_folder() / "short";
    const Outcome r = capture({"--module", module, "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no note: the show closed with the song
    const std::vector<Refresh> rows = listing(out);
    ASSERT_FALSE(rows.empty());

    // Each scene's first picture is seen no earlier than its order's first
    // sound and at most one refresh after it (the black one in between).
    const struct {
        char scene;
        unsigned from_ms;
    } starts[] = {{'B', 1600}, {'C', 3200}, {'D', 4000}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.scene);
        const auto first = std::find_if(rows.begin(), rows.end(), [&](const Refresh& x) { return x.scene == start.scene; });
        ASSERT_NE(first, rows.end());
        const double begins_ms = first->index * 1000.0 / 60.0;
        EXPECT_GE(begins_ms, start.from_ms);
        EXPECT_LE(begins_ms, start.from_ms + 1000.0 / 60.0 + 0.5);
    }
    // The last refresh taken is the one the song ends in.
    const double last_begins = rows.back().index * 1000.0 / 60.0;
    EXPECT_LE(last_begins, 5600.0);
    EXPECT_GT(last_begins, 5600.0 - 1000.0 / 60.0);
    EXPECT_EQ(rows.back().scene, 'D');

    // The sound fades to nothing: the last 20 ms are quiet, the song before the fade is loud.
    const std::vector<std::int16_t> samples = wav_samples(out / "audio.wav");
    ASSERT_GT(samples.size(), 2u * rate);
    EXPECT_LT(peak(samples, samples.size() - 2 * rate / 50, samples.size()), 330);  // under 1 % of full scale
    EXPECT_GT(peak(samples, samples.size() - 2 * rate, samples.size() - 2 * rate / 2), 1000);
}

// 72 orders of 120 ms: 8.64 s, past the soundtrack's order 59 (7.08 s in).
// Scene B from order 19 (2.28 s), C from order 42 (5.04 s), D from order 56
// (6.72 s), the close with the song at 8.64 s.
TEST(CueSongs, ASongOfMoreThan59OrdersIsCapturedToItsEnd) {
    const std::string module = written(cue_songs::even_song(72, 2, 3), "long.xm");
    const fs::path out = work_folder() / "long";
    const Outcome r = capture({"--module", module, "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Refresh> rows = listing(out);
    ASSERT_FALSE(rows.empty());
    const struct {
        char scene;
        unsigned from_ms;
    } starts[] = {{'B', 2280}, {'C', 5040}, {'D', 6720}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.scene);
        const auto first = std::find_if(rows.begin(), rows.end(), [&](const Refresh& x) { return x.scene == start.scene; });
        ASSERT_NE(first, rows.end());
        const double begins_ms = first->index * 1000.0 / 60.0;
        EXPECT_GE(begins_ms, start.from_ms);
        EXPECT_LE(begins_ms, start.from_ms + 1000.0 / 60.0 + 0.5);
    }
    const double last_begins = rows.back().index * 1000.0 / 60.0;
    EXPECT_LE(last_begins, 8640.0);
    EXPECT_GT(last_begins, 8640.0 - 1000.0 / 60.0);
    EXPECT_EQ(rows.back().order, 71);
    EXPECT_EQ(rows.back().scene, 'D');
}

TEST(CueSongs, LoopingPlaysTheSongOverAndOverInTheLastSceneUntilTheSecondsAsked) {
    const std::string module = written(cue_songs::even_song(7, 8, 5), "short.xm");
    const fs::path out = work_folder() / "looped";
    const Outcome r = capture({"--module", module, "--out", out.string(), "--loop", "--seconds", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Refresh> rows = listing(out);
    ASSERT_EQ(rows.size(), 480u);
    EXPECT_EQ(rows.back().scene, 'D');
    // The song starts again at 5.6 s: its first order sounds from 5.6 to 6.4 s.
    const std::vector<std::int16_t> samples = wav_samples(out / "audio.wav");
    EXPECT_GT(peak(samples, 2 * rate * 57 / 10, 2 * rate * 63 / 10), 1000);
}

TEST(CueSongs, TheSubsongChosenIsTheOneCaptured) {
    const std::string module = written(cue_songs::two_subsong_song(), "two.xm");
    const fs::path out = work_folder() / "second";
    const Outcome r = capture({"--module", module, "--out", out.string(), "--subsong", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Refresh> rows = listing(out);
    ASSERT_FALSE(rows.empty());
    std::set<int> orders;
    std::set<char> scenes;
    for (const Refresh& x : rows) {
        orders.insert(x.order);
        scenes.insert(x.scene);
    }
    scenes.erase('-');  // before the first picture
    EXPECT_EQ(*orders.begin(), 5);
    EXPECT_EQ(*orders.rbegin(), 12);
    EXPECT_EQ(scenes, (std::set<char>{'A', 'B', 'C', 'D'}));
    EXPECT_NEAR(rows.back().index * 1000.0 / 60.0, 3840.0, 1000.0 / 60.0);
}

}  // namespace

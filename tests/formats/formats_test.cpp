// Songs in MOD and S3M, written by the tests' own writers: the show's module
// loader takes them in their own format, and the show follows their order
// position exactly as it follows an XM's.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "music/module_file.h"

namespace {

namespace fs = std::filesystem;

struct Format {
    const char* extension;
    const char* type;  // as libopenmpt names it
};
const Format formats_tested[] = {{"mod", "mod"}, {"s3m", "s3m"}};

std::string song_path(const Format& format) { return std::string(ZELKAR_FORMAT_SONGS) + "/zelkar." + format.extension; }

TEST(Formats, TheShowsLoaderOpensEachInItsOwnFormatAndItsOrdersFollowInTime) {
    for (const Format& format : formats_tested) {
        SCOPED_TRACE(format.extension);
        std::string error;
        const auto module = zelkar::open_module(song_path(format), error);
        ASSERT_NE(module, nullptr) << error;
        EXPECT_EQ(module->get_metadata("type"), format.type);
        EXPECT_EQ(module->get_num_orders(), 60);

        // Orders of 80 ms: order k begins k * 80 ms in. Played in 10 ms steps,
        // the time each order is first seen, and the loudest sample.
        constexpr int rate = 44100;
        constexpr std::size_t step = rate / 100;
        std::vector<std::int16_t> buffer(2 * step);
        std::vector<int> first_seen_ms(61, -1);
        int loudest = 0;
        for (int ms = 0; ms < 6000; ms += 10) {
            const int order = module->get_current_order();
            if (order >= 0 && order <= 60 && first_seen_ms[static_cast<std::size_t>(order)] < 0)
                first_seen_ms[static_cast<std::size_t>(order)] = ms;
            if (module->read_interleaved_stereo(rate, step, buffer.data()) == 0) break;
            for (std::int16_t s : buffer) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        }
        for (int order : {11, 30, 46, 59}) {
            EXPECT_NEAR(first_seen_ms[static_cast<std::size_t>(order)], order * 80, 20) << "order " << order;
        }
        EXPECT_GT(loudest, 2000) << "the instrument is not heard";
    }
}

// The listing of a capture: one row per refresh with the song's order and the scene on screen.
struct Row {
    int order;
    char scene;
};

std::vector<Row> read_listing(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the heading
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string refresh, song_ms, order, scene;
        std::getline(fields, refresh, ',');
        std::getline(fields, song_ms, ',');
        std::getline(fields, order, ',');
        std::getline(fields, scene, ',');
        rows.push_back({std::stoi(order), scene.empty() ? '?' : scene[0]});
    }
    return rows;
}

TEST(Formats, TheCapturedShowChangesScenesAtTheOrderThresholdsAndEndsPastOrder58) {
    const fs::path work = fs::temp_directory_path() / ("zelkar-formats-" + std::to_string(::getpid()));
    for (const Format& format : formats_tested) {
        SCOPED_TRACE(format.extension);
        const fs::path out = work / format.extension;
        fs::create_directories(out);
        // The soundtrack's written cues, by order position, given by hand.
        const std::string command = std::string(ZELKAR_CAPTURE) + " --module '" + song_path(format) +
                                    "' --cues 11,30,46,59 --out '" + out.string() + "' 2>'" +
                                    (work / "stderr.txt").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream errors(work / "stderr.txt");
        const std::string error_text{std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << error_text;
        EXPECT_EQ(error_text.find("song ended"), std::string::npos) << error_text;

        const std::vector<Row> rows = read_listing(out / "frames.csv");
        ASSERT_FALSE(rows.empty());
        // Scene B from order 11, C from 30, D from 46; a switch takes at most one order to show.
        const int first_order[4] = {0, 11, 30, 46};
        std::string scenes_seen;
        for (const Row& row : rows) {
            if (row.scene == '-') continue;
            ASSERT_GE(row.scene, 'A');
            ASSERT_LE(row.scene, 'D');
            if (scenes_seen.empty() || scenes_seen.back() != row.scene) scenes_seen += row.scene;
            const int scene = row.scene - 'A';
            EXPECT_GE(row.order, first_order[scene]) << "scene " << row.scene << " before its order";
            if (scene < 3) {
                EXPECT_LE(row.order, first_order[scene + 1]) << "scene " << row.scene << " after its end";
            }
        }
        EXPECT_EQ(scenes_seen, "ABCD");
        EXPECT_GE(rows.back().order, 59) << "the show ended before the song passed order 58";
        EXPECT_LT(rows.size(), 6u * 60u) << "the show ran on past its end";
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

TEST(Formats, AShortSongInEachFormatGetsEveryScene) {
    // 20 orders of 80 ms and a closing pattern of 640 ms: 2.24 s. Spread over
    // its time: B from order 7 (0.56 s), C from order 16 (1.28 s), D from the
    // closing pattern, order 20 (1.60 s); the close with the song.
    const fs::path work = fs::temp_directory_path() / ("zelkar-short-formats-" + std::to_string(::getpid()));
    for (const Format& format : formats_tested) {
        SCOPED_TRACE(format.extension);
        const fs::path out = work / format.extension;
        fs::create_directories(out);
        const std::string song = std::string(ZELKAR_FORMAT_SONGS) + "/short." + format.extension;
        const std::string command = std::string(ZELKAR_CAPTURE) + " --module '" + song + "' --out '" + out.string() +
                                    "' 2>'" + (work / "stderr.txt").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream errors(work / "stderr.txt");
        const std::string error_text{std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << error_text;
        EXPECT_EQ(error_text, "");

        const std::vector<Row> rows = read_listing(out / "frames.csv");
        std::string scenes_seen;
        for (const Row& row : rows) {
            if (row.scene != '-' && (scenes_seen.empty() || scenes_seen.back() != row.scene)) scenes_seen += row.scene;
        }
        EXPECT_EQ(scenes_seen, "ABCD");
        const int first_order[4] = {0, 7, 16, 20};
        for (const Row& row : rows) {
            if (row.scene >= 'A' && row.scene <= 'D') {
                EXPECT_GE(row.order, first_order[row.scene - 'A']) << row.scene;
            }
        }
        // The last refresh is the one the song ends in: 2.24 s is inside refresh 134.
        EXPECT_EQ(rows.size(), 135u);
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace

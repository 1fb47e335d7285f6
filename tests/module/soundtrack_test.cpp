// The composed soundtrack: it loads, its order ranges last as long as the
// show's scenes need, its level sits in the intended window without
// clipping, it is stereo, and the composer writes the same bytes every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "render.h"

namespace {

class Soundtrack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bytes_ = new std::vector<std::uint8_t>(module_test::read_bytes(ZELKAR_SOUNDTRACK));
        song_ = new module_test::Rendering(module_test::render_song(*bytes_));
    }
    static void TearDownTestSuite() {
        delete song_;
        delete bytes_;
    }
    static const std::vector<std::uint8_t>* bytes_;
    static const module_test::Rendering* song_;
};
const std::vector<std::uint8_t>* Soundtrack::bytes_ = nullptr;
const module_test::Rendering* Soundtrack::song_ = nullptr;

TEST_F(Soundtrack, LoadsAsAnXmWithAtLeast60Orders) {
    openmpt::module mod(*bytes_);
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_EQ(mod.get_metadata("title"), "zelkar");
    EXPECT_GE(mod.get_num_orders(), 60);
    EXPECT_GE(mod.get_num_instruments(), 6);
    for (int o = 1; o <= 59; ++o) {
        ASSERT_TRUE(song_->order_start.count(o)) << "order " << o << " never played";
        EXPECT_GT(song_->order_start.at(o), song_->order_start.at(o - 1)) << o;
    }
}

// Each scene of the show runs over one range of orders; the ranges must last
// long enough for the scene's titles and not much longer.
TEST_F(Soundtrack, OrderRangesLastAsTheScenesNeed) {
    struct Range {
        int first, next;
        double min_s, max_s;
    };
    for (const Range& r : {Range{0, 11, 22, 28}, Range{11, 30, 26, 34}, Range{30, 46, 16, 22}, Range{46, 59, 16, 24}}) {
        const double s = song_->span(r.first, r.next);
        EXPECT_GE(s, r.min_s) << "orders " << r.first << "-" << r.next - 1;
        EXPECT_LE(s, r.max_s) << "orders " << r.first << "-" << r.next - 1;
    }
    // About two minutes in all, with a short ending after order 59 begins.
    EXPECT_GE(song_->seconds, 95.0);
    EXPECT_LE(song_->seconds, 135.0);
    EXPECT_LE(song_->seconds - song_->order_start.at(59), 12.0);
}

TEST_F(Soundtrack, LevelWithinWindowAndNoClipping) {
    EXPECT_LE(song_->peak_db(), -1.0);
    EXPECT_GE(song_->rms_db(), -20.0);
    EXPECT_LE(song_->rms_db(), -12.0);
}

TEST_F(Soundtrack, IsStereo) {
    // The difference of the channels carries real energy, not just rounding.
    EXPECT_GT(song_->width_db(), -25.0);
}

TEST(SoundtrackComposer, WritesTheSameBytesEveryRun) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("composer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::vector<std::uint8_t>> runs;
    for (const char* name : {"first.xm", "second.xm"}) {
        const auto path = dir / name;
        const std::string command = std::string("\"") + ZELKAR_COMPOSER + "\" \"" + path.string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        runs.push_back(module_test::read_bytes(path.string()));
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], module_test::read_bytes(ZELKAR_SOUNDTRACK));  // and the same as the build's
}

}  // namespace

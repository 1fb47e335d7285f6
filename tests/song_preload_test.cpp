// The desktop's song preload: the song the thread loaded is the one the show
// asks for, or none at all, and a failure says what loading it would have said.
#include <gtest/gtest.h>

#include <string>

#include "ports/desktop/song_preload.h"

namespace zelkar {
namespace {

std::string fixture_module() { return ZELKAR_FIXTURE_MODULE; }

TEST(SongPreload, HandsOverTheSongLoadedForTheSameFileRateAndChoice) {
    std::string error;
    Song direct;
    ASSERT_TRUE(direct.load(fixture_module(), 44100, SongChoice{}, error)) << error;

    // As the desktop takes it: opened first, walked once the first picture is up.
    SongPreload preload;
    preload.start(fixture_module(), 44100, SongChoice{});
    Song song;
    ASSERT_EQ(preload.take_opened(fixture_module(), 44100, SongChoice{}, song, error), SongPreload::Taken::loaded)
        << error;
    EXPECT_TRUE(preload.walking());
    EXPECT_FALSE(song.loaded());  // still the thread's
    preload.take_walked(song);
    EXPECT_FALSE(preload.walking());
    ASSERT_TRUE(song.walked());
    EXPECT_EQ(song.rows().rows.size(), direct.rows().rows.size());
    EXPECT_EQ(song.rows().end_sample_frame, direct.rows().end_sample_frame);
    EXPECT_EQ(song.rows().file_digest, direct.rows().file_digest);
    EXPECT_EQ(song.timeline().starts().size(), direct.timeline().starts().size());
    // Taken once: asked again, there is nothing.
    EXPECT_EQ(preload.take_opened(fixture_module(), 44100, SongChoice{}, song, error), SongPreload::Taken::none);
}

TEST(SongPreload, AnOpenedSongWhoseWalkWasNeverLetGoEndsWithThePreload) {
    // As when the show ends before its first picture: the thread waits for
    // the picture to walk, and the end of the preload must not wait for it.
    std::string error;
    Song song;
    {
        SongPreload preload;
        preload.start(fixture_module(), 44100, SongChoice{});
        ASSERT_EQ(preload.take_opened(fixture_module(), 44100, SongChoice{}, song, error), SongPreload::Taken::loaded)
            << error;
    }
    EXPECT_FALSE(song.loaded());
}

TEST(SongPreload, AnotherFileRateOrChoiceGetsNothing) {
    const struct {
        const char* what;
        std::string path;
        int rate;
        SongChoice choice;
    } asked[] = {
        {"another file", fixture_module() + ".other", 44100, {}},
        {"another rate", fixture_module(), 22000, {}},
        {"another subsong", fixture_module(), 44100, {1, false}},
        {"looped", fixture_module(), 44100, {0, true}},
    };
    for (const auto& a : asked) {
        SCOPED_TRACE(a.what);
        SongPreload preload;
        preload.start(fixture_module(), 44100, SongChoice{});
        Song song;
        std::string error;
        EXPECT_EQ(preload.take_opened(a.path, a.rate, a.choice, song, error), SongPreload::Taken::none);
        EXPECT_FALSE(song.loaded());
    }
}

TEST(SongPreload, AFailedLoadSaysWhyAsLoadingItWould) {
    const struct {
        std::string path;
        SongChoice choice;
        bool subsong_missing;
    } cases[] = {
        {"/nonexistent/zelkar.xm", {}, false},
        {fixture_module(), {7, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string direct_error;
        Song direct;
        ASSERT_FALSE(direct.load(c.path, 44100, c.choice, direct_error));

        SongPreload preload;
        preload.start(c.path, 44100, c.choice);
        Song song;
        std::string error;
        EXPECT_EQ(preload.take_opened(c.path, 44100, c.choice, song, error), SongPreload::Taken::failed);
        EXPECT_EQ(error, direct_error);
        EXPECT_FALSE(song.loaded());
        EXPECT_EQ(song.subsong_missing(), c.subsong_missing);
    }
}

}  // namespace
}  // namespace zelkar

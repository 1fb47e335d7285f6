// The live outputs' close (FadeOut): a straight fall to silence over a
// quarter second, whatever pieces the device takes the sound in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/fade_out.h"

namespace zelkar {
namespace {

TEST(FadeOut, FallsStraightFromFullToSilenceInAQuarterSecondAndStaysSilent) {
    constexpr int rate = 44100;
    constexpr std::size_t length = rate / 4;
    std::vector<std::int16_t> samples(2 * (length + 2000));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 == 0 ? 20000 : -20000;

    FadeOut fade;
    fade.apply(samples.data(), 10);  // not started: untouched
    EXPECT_EQ(samples[0], 20000);
    fade.start(rate);
    // In uneven pieces, as a device takes them.
    for (std::size_t at = 0, piece = 1; at < samples.size() / 2; at += piece, piece = piece * 3 % 1999 + 1) {
        fade.apply(samples.data() + 2 * at, std::min(piece, samples.size() / 2 - at));
    }
    EXPECT_EQ(samples[0], 20000);
    EXPECT_EQ(samples[1], -20000);
    EXPECT_NEAR(samples[2 * (length / 2)], 10000, 2);
    EXPECT_NEAR(samples[2 * (length / 2) + 1], -10000, 2);
    for (std::size_t frame = 1; frame < length; ++frame) {
        ASSERT_LE(samples[2 * frame], samples[2 * frame - 2]) << frame;
        ASSERT_EQ(samples[2 * frame + 1], -samples[2 * frame]) << frame;
    }
    for (std::size_t frame = length; frame < samples.size() / 2; ++frame) ASSERT_EQ(samples[2 * frame], 0) << frame;
    EXPECT_TRUE(fade.done());
    EXPECT_TRUE(fade.silent_for(2000));
    EXPECT_FALSE(fade.silent_for(2001));
}

}  // namespace
}  // namespace zelkar

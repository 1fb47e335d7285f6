// The fixture module made at build time: a short song whose order 59, where
// the show ends with the written cues given by hand, comes within a few seconds.
#include <gtest/gtest.h>

#include "render.h"

namespace {

TEST(FixtureModule, ReachesOrder59WithinAFewSeconds) {
    const auto bytes = module_test::read_bytes(ZELKAR_FIXTURE_MODULE);
    openmpt::module mod(bytes);
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_GE(mod.get_num_orders(), 60);
    const auto r = module_test::render_song(bytes);
    ASSERT_TRUE(r.order_start.count(59));
    EXPECT_GT(r.order_start.at(59), 3.0);
    EXPECT_LT(r.order_start.at(59), 8.0);
    // Every order is passed on the way, one after the other.
    for (int o = 1; o <= 59; ++o) EXPECT_GT(r.order_start.at(o), r.order_start.at(o - 1)) << o;
}

}  // namespace

#include "core/lanes.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/optimize.h"

namespace zorvane {
namespace {

constexpr LanePath kAll[] = {LanePath::kBaseline, LanePath::kAvx2, LanePath::kAvx512};

TEST(LanePathTest, RunnablePathsAreTheBaselineUpToTheWidest) {
    const std::span<const LanePath> paths = RunnableLanePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), LanePath::kBaseline);
    EXPECT_EQ(paths.back(), WidestLanePath());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], kAll[i]);
    }
#ifndef ZORVANE_X86_LANES
    // A build without the vector paths runs the baseline alone, on any processor.
    EXPECT_EQ(WidestLanePath(), LanePath::kBaseline);
#endif
}

TEST(LanePathTest, APathTheProcessorLacksRunsAsTheWidestBelowIt) {
    const int widest = static_cast<int>(WidestLanePath());
    for (const LanePath asked : kAll) {
        SCOPED_TRACE(std::string(LanePathName(asked)));
        const LanePath expected = static_cast<int>(asked) <= widest ? asked : WidestLanePath();
        EXPECT_EQ(RunnableLanePath(asked), expected);
        // The search's workspace runs what it was given, as far as the processor goes.
        EXPECT_EQ(OptimizerWorkspace(DefaultGrid(), asked).Lanes(), expected);
    }
}

TEST(LanePathTest, Names) {
    EXPECT_EQ(LanePathName(LanePath::kBaseline), "baseline");
    EXPECT_EQ(LanePathName(LanePath::kAvx2), "avx2");
    EXPECT_EQ(LanePathName(LanePath::kAvx512), "avx512");
}

} // namespace
} // namespace zorvane

// The counter generator: Philox4x32-10's known answers, the uniforms made of its words, the
// order of draws, the inverse normal against Boost.Math, and the series as a function of
// (seed, pair, side).
#include "core/counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <boost/math/distributions/normal.hpp>

#include "core/series.h"

namespace zorvane {
namespace {

TEST(CounterBlockTest, KnownAnswersOfPhilox4x32With10Rounds) {
    // Random123's known-answer vectors for philox4x32-10: counter words, key words, result.
    struct Case {
        std::array<std::uint32_t, 4> counter;
        std::array<std::uint32_t, 2> key;
        std::array<std::uint32_t, 4> expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const Case& c : cases) {
        // The key is the seed's low word, then its high word; the counter is (pair, side,
        // component, block).
        const std::uint64_t seed = (std::uint64_t{c.key[1]} << 32) | c.key[0];
        EXPECT_EQ(CounterBlock(seed, c.counter[0], c.counter[1], c.counter[2], c.counter[3]),
                  c.expected);
    }
}

TEST(CounterStreamTest, UniformsAndTheOrderOfDraws) {
    // (k + 1/2) 2^-52 from the top 52 bits, high word first: never 0 or 1.
    EXPECT_EQ(CounterUniform(0, 0), 0x1p-53);
    EXPECT_EQ(CounterUniform(0, 0xfff), 0x1p-53); // the low 12 bits do not count
    EXPECT_EQ(CounterUniform(0, 0x1000), 3 * 0x1p-53);
    EXPECT_EQ(CounterUniform(0xffffffff, 0xffffffff), 1.0 - 0x1p-53);
    EXPECT_LT(CounterUniform(0xffffffff, 0xffffffff), 1.0);
    EXPECT_EQ(CounterUniform(0x80000000, 0), 0.5 + 0x1p-53);

    // Draws 2b and 2b + 1 are block b's two halves; each (pair, side, component) has its own.
    const std::uint64_t seed = 12345678901;
    CounterStream stream(seed, 7, kTestSide, kTrendComponent);
    for (std::uint32_t block = 0; block < 3; ++block) {
        const auto words = CounterBlock(seed, 7, kTestSide, kTrendComponent, block);
        EXPECT_EQ(stream(), CounterUniform(words[0], words[1])) << block;
        EXPECT_EQ(stream(), CounterUniform(words[2], words[3])) << block;
    }
    const double first = CounterStream(seed, 7, kTestSide, kTrendComponent)();
    for (const CounterStream& other : {CounterStream(seed + 1, 7, kTestSide, kTrendComponent),
                                       CounterStream(seed, 8, kTestSide, kTrendComponent),
                                       CounterStream(seed, 7, kBaseSide, kTrendComponent),
                                       CounterStream(seed, 7, kTestSide, kNoiseComponent)}) {
        CounterStream copy = other;
        EXPECT_NE(copy(), first);
    }
}

TEST(AccurateNormalInvTest, AgreesWithBoostMathAcrossBothTails) {
    // Boost.Math's quantile with its default policy (computed in long double) is the reference;
    // above 1/2 ours negates the quantile of 1 - u, exact there.
    const boost::math::normal_distribution<double> normal;
    const double points[] = {1e-300,       std::numeric_limits<double>::min(),
                             0x1p-53,      1e-16,
                             1e-10,        1e-6,
                             0.001,        0.025,
                             0.05,         0.3,
                             0.5,          0.7,
                             0.95,         0.975,
                             0.999,        1 - 1e-6,
                             1 - 1e-10,    1 - 1e-16,
                             1.0 - 0x1p-53};
    for (const double u : points) {
        SCOPED_TRACE(u);
        const double expected =
            u <= 0.5 ? boost::math::quantile(normal, u) : -boost::math::quantile(normal, 1.0 - u);
        const double z = AccurateNormalInv(u);
        EXPECT_NEAR(z, expected, 4e-16 * std::max(1.0, std::fabs(expected)));
        // Symmetric where 1 - u is exact.
        if (u >= 0.5) {
            EXPECT_EQ(AccurateNormalInv(1.0 - u), -z);
        }
    }
    EXPECT_EQ(AccurateNormalInv(0.5), 0.0);
    EXPECT_NEAR(AccurateNormalInv(1e-300), -37.047096299361201, 1e-12);
    EXPECT_NEAR(AccurateNormalInv(1 - 1e-16), 8.2095361516013874, 1e-14); // 1 - 2^-53 really
    EXPECT_NEAR(AccurateNormalInv(0.975), 1.959963984540054, 1e-15);
    EXPECT_EQ(AccurateNormalInv(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(AccurateNormalInv(1.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(AccurateNormalInv(std::numeric_limits<double>::quiet_NaN())));
}

TEST(GenCounterSeriesTest, AFunctionOfSeedPairAndSideDrawnInTheClassicOrder) {
    const int N = 200;
    const std::size_t size = N + 1;
    const std::uint64_t seed = 0xfedcba9876543210u;
    std::vector<double> noise(size), trend(size), again(size), trendAgain(size);
    GenCounterSeries(seed, 3, kBaseSide, 0.1, 0.09, 0.001, 0.02, N, noise.data(), trend.data());

    // The noise: GenBrownian's sum over the noise component's draws, with the accurate inverse.
    CounterStream draws(seed, 3, kBaseSide, kNoiseComponent);
    double sum = 0.0;
    EXPECT_EQ(noise[0], 0.0);
    for (int i = 1; i <= N; ++i) {
        sum = 0.1 * AccurateNormalInv(draws()) + sum;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(noise[i]), std::bit_cast<std::uint64_t>(sum)) << i;
    }
    // The trend: GenTrend's gaps, then slopes, over the trend component's draws. Feeding the
    // classic routine the normal deviates' uniforms mapped back through the classic inverse is
    // not possible, so the breaks are checked: the trend is linear between them.
    CounterStream trendDraws(seed, 3, kBaseSide, kTrendComponent);
    int f = static_cast<int>(std::ceil(std::log(trendDraws()) * (-1.0 / 0.09)));
    std::vector<int> breaks = {0};
    while (f < N) {
        breaks.push_back(f);
        f += static_cast<int>(std::ceil(-(std::log(trendDraws()) * (1.0 / 0.09))));
    }
    breaks.push_back(N);
    for (std::size_t j = 0; j + 1 < breaks.size(); ++j) {
        const double slope = 0.02 * AccurateNormalInv(trendDraws()) + 0.001;
        const int s = breaks[j];
        for (int k = s + 1; k <= breaks[j + 1]; ++k) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(trend[k]),
                      std::bit_cast<std::uint64_t>(slope * (k - s) + trend[s]))
                << k;
        }
    }

    // The same (seed, pair, side) gives the same series whatever came before; others differ.
    GenCounterSeries(seed, 4, kTestSide, 0.1, 0.09, 0.001, 0.02, N, again.data(),
                     trendAgain.data());
    EXPECT_NE(again, noise);
    GenCounterSeries(seed, 3, kTestSide, 0.1, 0.09, 0.001, 0.02, N, again.data(),
                     trendAgain.data());
    EXPECT_NE(again, noise);
    GenCounterSeries(seed, 3, kBaseSide, 0.1, 0.09, 0.001, 0.02, N, again.data(),
                     trendAgain.data());
    EXPECT_EQ(again, noise);
    EXPECT_EQ(trendAgain, trend);
}

} // namespace
} // namespace zorvane

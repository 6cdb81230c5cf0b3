// The counter generator: Philox4x32-10's known answers, the uniforms made of its words, the
// order of draws, the inverse normal against Boost.Math, and the series as a function of
// (seed, pair, side); the lane code (blocks of uniforms, the inverse normal of many draws, on the
// baseline and the AVX2 path) against the scalar code, and the series against the literal
// one-draw-at-a-time generation, bit for bit.
#include "core/counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/math/distributions/normal.hpp>

#include "core/detail/accurate_inverse.h"
#include "core/detail/counter_lanes.h"
#include "core/reference/counter_literal.h"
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

std::string PathName(LanePath path) {
    return std::string(LanePathName(path));
}

// A small mixing generator for test inputs (splitmix64).
std::uint64_t Mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The first place where the two differ in any bit, or -1.
long FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

TEST(CounterLanesTest, BlocksOfUniformsMatchPhiloxOneBlockAtATime) {
    struct Key {
        std::uint64_t seed;
        std::uint32_t pair, side, component;
    };
    std::vector<Key> keys = {{0, 0, 0, 0},
                             {~std::uint64_t{0}, 0xffffffff, 1, 1},
                             {12345678901, 7, kTestSide, kTrendComponent},
                             {0x243f6a8885a308d3, 123456, kBaseSide, kNoiseComponent}};
    std::uint64_t state = 42;
    for (int k = 0; k < 60; ++k) {
        const std::uint64_t bits = Mix(state);
        keys.push_back({Mix(state), static_cast<std::uint32_t>(bits),
                        static_cast<std::uint32_t>(bits >> 32) & 1,
                        static_cast<std::uint32_t>(bits >> 33) & 1});
    }
    // Wide passes (16 and 32 blocks), narrow ones (8), every remainder, and first blocks whose
    // numbers wrap.
    const std::uint32_t firsts[] = {0, 1, 5, 0xfffffff8u, 0xfffffffdu};
    for (const LanePath path : RunnableLanePaths()) {
        for (const Key& key : keys) {
            for (const std::uint32_t first : firsts) {
                for (const int blocks :
                     {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 525}) {
                    std::vector<double> lanes(2 * static_cast<std::size_t>(blocks), -1.0);
                    std::vector<double> scalar;
                    for (int j = 0; j < blocks; ++j) {
                        const auto words = CounterBlock(key.seed, key.pair, key.side, key.component,
                                                        first + static_cast<std::uint32_t>(j));
                        scalar.push_back(CounterUniform(words[0], words[1]));
                        scalar.push_back(CounterUniform(words[2], words[3]));
                    }
                    detail::CounterUniformBlocks(key.seed, key.pair, key.side, key.component, first,
                                                 blocks, lanes.data(), path);
                    ASSERT_EQ(FirstDifference(lanes, scalar), -1)
                        << PathName(path) << " seed " << key.seed << " pair " << key.pair
                        << " first " << first << " blocks " << blocks;
                }
            }
        }
    }
}

TEST(CounterStreamTest, FillsAndSingleDrawsKeepTheOrderOfDraws) {
    // Runs of single draws (0) and fills of the given sizes, against the literal draws.
    const std::vector<std::vector<int>> patterns = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1050, 0, 190},
        {0, 1049, 1, 2, 0, 3},
        {15, 16, 17, 0, 0, 33, 1},
        {0, 0, 0, 16, 0, 256, 255, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
    const std::uint64_t seed = 0x0123456789abcdef;
    for (std::size_t k = 0; k < patterns.size() * RunnableLanePaths().size(); ++k) {
        const LanePath path = RunnableLanePaths()[k / patterns.size()];
        CounterStream stream(seed, 11, kTestSide, kNoiseComponent, path);
        std::vector<double> drawn;
        for (const int count : patterns[k % patterns.size()]) {
            if (count == 0) {
                drawn.push_back(stream());
            } else {
                std::vector<double> part(static_cast<std::size_t>(count));
                stream.Fill(part.data(), count);
                drawn.insert(drawn.end(), part.begin(), part.end());
            }
        }
        std::vector<double> literal;
        for (std::uint64_t d = 0; d < drawn.size(); ++d) {
            literal.push_back(
                reference::CounterDrawLiteral(seed, 11, kTestSide, kNoiseComponent, d));
        }
        EXPECT_EQ(FirstDifference(drawn, literal), -1)
            << "pattern " << k % patterns.size() << ", " << PathName(path);
    }
}

// AccurateNormalInvMany against AccurateNormalInv on both paths, the inputs at several lengths
// (the blocks are 256 draws) and places.
void ExpectManyMatchesOneAtATime(const std::vector<double>& values, const std::string& what) {
    std::vector<double> scalar(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        scalar[i] = AccurateNormalInv(values[i]);
    }
    for (const LanePath path : RunnableLanePaths()) {
        std::vector<double> many(values.size(), -1.0);
        detail::AccurateNormalInvMany(values.data(), many.data(), static_cast<int>(values.size()),
                                      path);
        const long at = FirstDifference(many, scalar);
        ASSERT_EQ(at, -1) << what << ", " << PathName(path)
                          << ": u = " << (at >= 0 ? values[static_cast<std::size_t>(at)] : 0.0);
    }
}

// Boost's x = sqrt(-log q) for u below 1/8 (q = 2u), as Boost computes it.
double TailRoot(double u) {
    return std::sqrt(-std::log(2 * u));
}

// The least u in (0, 1/8) whose tail root is below the bound: positive doubles order like their
// bits, and the root falls as u grows.
double FirstBelow(double bound) {
    std::uint64_t low = 1, high = std::bit_cast<std::uint64_t>(0.125);
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (TailRoot(std::bit_cast<double>(middle)) < bound) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return std::bit_cast<double>(low);
}

TEST(AccurateNormalInvManyTest, EveryRangeBoundaryAndItsNeighbours) {
    // Boost's ranges in u (for u <= 1/2; z = 2u, p = 1 - z, q = z): p = 1/2 at u = 1/4, q = 1/4
    // at u = 1/8, and the tail root x = 3, 6 and 18 where the bisection finds them; the fold at
    // 1/2. Every boundary also mirrored above 1/2.
    const double tailBounds[] = {3.0, 6.0, 18.0};
    std::vector<double> boundaries = {0.5, 0.25, 0.125};
    for (const double bound : tailBounds) {
        boundaries.push_back(FirstBelow(bound));
    }
    std::vector<double> values;
    for (const double b : boundaries) {
        for (const double centre : {b, 1.0 - b}) {
            double below = centre, above = centre;
            values.push_back(centre);
            for (int k = 0; k < 80; ++k) {
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, 1.0);
                values.push_back(below);
                values.push_back(above);
            }
            // Farther off, where many draws share one root.
            for (int k = 1; k <= 8; ++k) {
                values.push_back(centre * (1.0 - k * 0x1p-44));
                values.push_back(centre * (1.0 + k * 0x1p-44));
            }
        }
    }
    // The neighbours fall on both sides of each tail bound, and on it exactly.
    for (const double bound : tailBounds) {
        int below = 0, at = 0, above = 0;
        for (const double u : values) {
            if (u < 0.125) {
                const double x = TailRoot(u);
                (x < bound ? below : x == bound ? at : above) += 1;
            }
        }
        EXPECT_GT(below, 0) << bound;
        EXPECT_GT(at, 0) << bound;
        EXPECT_GT(above, 0) << bound;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            2.0,
                            inf,
                            -inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            1e-300,
                            0x1p-53,
                            3 * 0x1p-53,
                            1.0 - 0x1p-53,
                            1.0 - 3 * 0x1p-53,
                            std::nextafter(1.0, 0.0),
                            std::nextafter(0.5, 1.0),
                            1 - 1e-16};
    values.insert(values.end(), std::begin(edges), std::end(edges));

    // All at once, and spread at several places through blocks of several lengths.
    ExpectManyMatchesOneAtATime(values, "all at once");
    std::uint64_t state = 7;
    for (const int n : {1, 2, 3, 5, 255, 256, 257, 1050}) {
        for (int shift = 0; shift < 3; ++shift) {
            std::vector<double> u(static_cast<std::size_t>(n));
            for (double& v : u) {
                v = CounterUniform(static_cast<std::uint32_t>(Mix(state)),
                                   static_cast<std::uint32_t>(Mix(state)));
            }
            for (std::size_t k = 0; k < values.size(); k += 3) {
                u[(k * 37 + static_cast<std::size_t>(shift) * 11) % u.size()] =
                    values[(k + static_cast<std::size_t>(shift)) % values.size()];
            }
            ExpectManyMatchesOneAtATime(u, "n " + std::to_string(n) + " shift " +
                                               std::to_string(shift));
        }
    }
}

TEST(AccurateNormalInvManyTest, DenseTableAcrossTheUnitInterval) {
    std::vector<double> values;
    // An even grid of 2^20 points, the smallest and largest draws of the counter's form, and
    // decades down to 1e-300 on both sides.
    for (int i = 0; i < (1 << 20); ++i) {
        values.push_back((i + 0.5) * 0x1p-20);
    }
    for (int k = 0; k < 4096; ++k) {
        values.push_back((k + 0.5) * 0x1p-52);
        values.push_back(1.0 - (k + 0.5) * 0x1p-52);
    }
    for (double e = 1.0; e <= 300.0; e += 0.01) {
        const double u = std::pow(10.0, -e);
        values.push_back(u);
        values.push_back(1.0 - u);
    }
    ExpectManyMatchesOneAtATime(values, "dense table");
}

TEST(AccurateNormalInvManyTest, MillionsOfCounterDraws) {
    // Draws as the series make them, in the series' chunk size.
    constexpr int kDraws = 1 << 22;
    std::vector<double> u(kDraws);
    detail::CounterUniformBlocks(987654321, 5, kBaseSide, kNoiseComponent, 0, kDraws / 2, u.data());
    for (std::size_t first = 0; first < u.size(); first += 1 << 20) {
        ExpectManyMatchesOneAtATime(
            std::vector<double>(u.begin() + static_cast<long>(first),
                                u.begin() + static_cast<long>(first + (1 << 20))),
            "draws from " + std::to_string(first));
    }
}

TEST(GenCounterSeriesTest, MatchesTheLiteralGenerationToTheBit) {
    struct Case {
        const char* name;
        int N;
        double noise, lambda, angleAverage, angleVariation;
    };
    const Case cases[] = {
        {"default record", 100, 0.1, 0.09, 0.0, 0.01},
        {"longest series", 1050, 0.1, 0.09, 0.0, 0.01},
        {"odd length", 257, 0.3, 0.2, 0.001, 0.02},
        {"shortest series", 1, 2.5, 0.5, 0.3, 1.5},
        {"a break at every step, many slope chunks", 1050, 1.0, 1000.0, -0.2, 3.0},
        {"one segment", 300, 0.0, 0.0, 1.0, 0.0},
    };
    struct Series {
        std::uint64_t seed;
        std::uint32_t pair, side;
    };
    const Series series[] = {{12345678901, 0, kBaseSide},
                             {0xfedcba9876543210u, 3, kTestSide},
                             {0, 0xffffffff, kTestSide},
                             {~std::uint64_t{0}, 77, kBaseSide}};
    for (const Case& c : cases) {
        for (const Series& s : series) {
            const auto size = static_cast<std::size_t>(c.N) + 1;
            std::vector<double> noise(size, -1.0), trend(size, -1.0);
            std::vector<double> literalNoise(size, -2.0), literalTrend(size, -2.0);
            GenCounterSeries(s.seed, s.pair, s.side, c.noise, c.lambda, c.angleAverage,
                             c.angleVariation, c.N, noise.data(), trend.data());
            reference::GenCounterSeriesLiteral(s.seed, s.pair, s.side, c.noise, c.lambda,
                                               c.angleAverage, c.angleVariation, c.N,
                                               literalNoise.data(), literalTrend.data());
            const std::string where = std::string(c.name) + ", seed " + std::to_string(s.seed) +
                                      ", pair " + std::to_string(s.pair) + ", side " +
                                      std::to_string(s.side);
            EXPECT_EQ(FirstDifference(noise, literalNoise), -1) << where;
            EXPECT_EQ(FirstDifference(trend, literalTrend), -1) << where;
        }
    }
}

} // namespace
} // namespace zorvane

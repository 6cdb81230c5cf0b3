#include "core/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zorvane {
namespace {

// Feeds the given uniforms in order and counts how many were taken.
struct Draws {
    std::vector<double> values;
    std::size_t taken = 0;
    UniformSource Source() {
        return [this] { return values.at(taken++); };
    }
};

TEST(GenTrend, BreakListExampleWithInjectedDraws) {
    Draws draws{{0.5, 0.3, 0.95, 0.05}};
    std::vector<double> out(21, -1.0);
    GenTrend(0.1, 0.0, 1.0, 20, out.data(), draws.Source());
    EXPECT_EQ(draws.taken, 4u);
    // Segment [0, 7] has slope 1.64485 and [7, 20] slope -1.64485, from the two slope draws.
    EXPECT_EQ(out[0], 0.0);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(out[k], 1.64485 * k + 0.0) << k;
    }
    for (int k = 8; k <= 20; ++k) {
        EXPECT_EQ(out[k], -1.64485 * (k - 7) + out[7]) << k;
    }
}

TEST(GenTrend, GapsMultiplyByTheReciprocalOfLambda) {
    // For this u, ln(u) * (-1 / 0.1) is just above 7 and rounds up to a gap of 8, while
    // ln(u) / -0.1 is just below 7. Drawn first and second it gives breaks 8 and 16; a
    // division in either gap formula moves a break to 7, 14 or 15.
    const double u = 0x1.fc80db9dd5541p-2; // 0.49658530379140947
    Draws draws{{u, u, 0.5, 0.95, 0.05, 0.95}};
    std::vector<double> out(21);
    GenTrend(0.1, 0.0, 1.0, 20, out.data(), draws.Source());
    EXPECT_EQ(draws.taken, 6u);
    // Slopes +, -, + from the slope draws: the trend peaks at 8 and bottoms out at 16.
    EXPECT_GT(out[8], out[7]);
    EXPECT_GT(out[8], out[9]);
    EXPECT_LT(out[16], out[15]);
    EXPECT_LT(out[16], out[17]);
}

TEST(GenTrend, GapsThatEndTheListGiveOneSegmentAndTwoDraws) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A first gap reaching N, then lambdas with no valid gap (0, negative, NaN, infinite) and a
    // tiny one whose gaps do not fit 32 bits.
    for (const double lambda : {0.001, 0.0, -0.0, -0.5, nan, inf, -inf, 1e-300, 5e-324}) {
        Draws draws{{0.5, 0.95}};
        std::vector<double> out(51, -1.0);
        GenTrend(lambda, 0.25, 1.0, 50, out.data(), draws.Source());
        EXPECT_EQ(draws.taken, 2u) << lambda;
        for (int k = 0; k <= 50; ++k) {
            EXPECT_EQ(out[k], (1.0 * 1.64485 + 0.25) * k + 0.0) << lambda << " " << k;
        }
    }
}

TEST(GenTrend, LargeLambdaGivesOneSegmentPerStep) {
    for (const double lambda : {1000.0, 1e300}) {
        Generator gen(12345u);
        std::vector<double> out(31);
        Generator expected = gen;
        GenTrend(lambda, 0.0, 0.01, 30, out.data(), gen);
        expected.advance(60);
        EXPECT_EQ(gen, expected) << lambda;
    }
}

TEST(GenTrend, CountingAndSkippingTakeExactlyTheDrawsOfASeries) {
    for (const double lambda : {0.01, 0.09, 0.5, 3.0, 0.0, -1.0}) {
        for (const int N : {10, 100, 1050}) {
            for (std::uint32_t state = 1; state < 200000; state += 33331) {
                Generator full(state);
                std::vector<double> out(static_cast<std::size_t>(N) + 1);
                GenTrend(lambda, 0.0, 0.01, N, out.data(), full);

                Generator counted(state);
                const int K = CountTrendSegments(lambda, N, counted);
                EXPECT_GE(K, 1);
                EXPECT_LE(K, N);
                counted.advance(static_cast<std::uint64_t>(K));
                EXPECT_EQ(counted, full) << lambda << " " << N << " " << state;

                // A whole series, noise first, as the sample study skips it.
                Generator series(state);
                std::vector<double> noise(static_cast<std::size_t>(N) + 1);
                GenBrownian(0.1, N, noise.data(), series);
                GenTrend(lambda, 0.0, 0.01, N, out.data(), series);
                Generator skipped(state);
                SkipSeries(lambda, N, skipped);
                EXPECT_EQ(skipped, series) << lambda << " " << N << " " << state;
            }
        }
    }
}

TEST(GenBrownian, ConsumesNDrawsEvenWithoutNoise) {
    Draws draws{{0.95, 0.05, 0.5}};
    std::vector<double> out(4, -1.0);
    GenBrownian(2.0, 3, out.data(), draws.Source());
    EXPECT_EQ(draws.taken, 3u);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 2.0 * 1.64485);
    EXPECT_EQ(out[2], 2.0 * -1.64485 + out[1]);
    EXPECT_EQ(out[3], out[2]);

    Generator gen(99u);
    Generator expected = gen;
    out.assign(41, -1.0);
    GenBrownian(0.0, 40, out.data(), gen);
    EXPECT_EQ(out, std::vector<double>(41, 0.0));
    expected.advance(40);
    EXPECT_EQ(gen, expected);
}

TEST(MakePrice, CutsToZeroFromTheFirstNegativeSum) {
    const double zeros[4] = {0, 0, 0, 0};
    const double trend[4] = {0, -4, -11, -3};
    double out[4];
    MakePrice(zeros, trend, 3, 10.0, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{10, 6, 0, 0}));

    // Exactly 0 is not cut, and a NaN sum is stored and does not cut either.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double noise[4] = {0, nan, 0, 0};
    const double trend2[4] = {0, -1, -10, -1};
    MakePrice(noise, trend2, 3, 10.0, out);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], 9.0);
}

} // namespace
} // namespace zorvane

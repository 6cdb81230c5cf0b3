#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace zorvane {
namespace {

TEST(Generator, SeedMakesOddState) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {10, 11u},
        {11, 11u},
        {-2, 0xFFFFFFFFu},
        {std::numeric_limits<std::int32_t>::min(), 0x80000001u}};
    for (const auto& [seed, state] : cases) {
        Generator gen(12345u);
        gen.seed(seed);
        EXPECT_EQ(gen.state(), state) << seed;
    }
}

TEST(Generator, FirstStatesAfterSeedOne) {
    Generator gen;
    gen.seed(1);
    const std::uint32_t states[] = {663608941u, 4216535657u, 1508633781u};
    const double draws[] = {0.1545084968675793, 0.9817387110093518, 0.35125617426839767};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gen(), draws[i]) << i;
        EXPECT_EQ(gen.state(), states[i]) << i;
    }
}

TEST(Generator, CopiesAreIndependentStreams) {
    Generator gen;
    gen.seed(1);
    Generator copy = gen;
    EXPECT_EQ(gen(), 0.1545084968675793);
    EXPECT_EQ(copy.state(), 1u);
    EXPECT_EQ(copy(), 0.1545084968675793);
    EXPECT_EQ(copy, gen);
}

TEST(Generator, AdvanceMatchesSingleSteps) {
    for (const std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 7ull, 64ull, 1000ull, 123457ull}) {
        Generator stepped(12345u);
        Generator jumped(12345u);
        for (std::uint64_t i = 0; i < steps; ++i) {
            stepped();
        }
        jumped.advance(steps);
        EXPECT_EQ(jumped, stepped) << steps;
    }
    // The multiplier's order divides 2^30, so a jump of 2^30 returns to the start.
    Generator cycle(777u);
    cycle.advance(1ull << 30);
    EXPECT_EQ(cycle.state(), 777u);
}

TEST(IsEqualTest, StrictToleranceAndNaN) {
    EXPECT_EQ(IsEqual(1.0, 1.0 + 1e-16), 1);
    EXPECT_EQ(IsEqual(0.0, 1e-15), 0);
    EXPECT_EQ(IsEqual(std::nan(""), std::nan("")), 0);
    EXPECT_EQ(IsEqual(1.0, std::numeric_limits<double>::infinity()), 0);
}

TEST(Normal, CdfAnchors) {
    struct Case {
        double x;
        double cdf;
    };
    const Case cases[] = {
        {0.0, 0.5},  {1.96, 0.975001977846924}, {7.0, 0.9999999999972534}, {7.0000001, 1.0},
        {-8.0, 0.0},
    };
    // The values are the shortest texts of the exact doubles: the nested polynomial, the four
    // squarings and (1 / d) * 0.5 give them to the last bit; a sum of powers misses 1.96.
    for (const Case& c : cases) {
        EXPECT_EQ(NormalCdf(c.x), c.cdf) << c.x;
    }
    EXPECT_TRUE(std::isnan(NormalCdf(std::nan(""))));
    EXPECT_EQ(NormalCdf(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(Normal, InvAnchors) {
    struct Case {
        double u;
        double x;
        double tolerance;
    };
    const Case cases[] = {
        {0.5, 0.0, 0.0},
        {0.95, 1.64485, 0.0},
        {0.05, -1.64485, 0.0},
        {0.975, 1.95996, 0.0},
        {0.99, 2.32635, 0.0},
        {0.995, 2.57583, 0.0},
        {0.9, 1.281551559442, 1e-12},
        {0.7, 0.524400519076, 1e-12},
        // The same to the last bit, from the nested polynomial in y = -ln(((1 - q) * q) * 4).
        {0.9, 1.28155155944194, 0.0},
        {0.7, 0.5244005190763735, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(NormalInv(c.u), c.x, c.tolerance) << c.u;
    }
}

double Quantile(double p) {
    double x = -99.0;
    NormalProb(2, &x, &p);
    return x;
}

TEST(Normal, QuantileFarTail) {
    constexpr double kFar = 4.315409678655277;
    EXPECT_EQ(Quantile(1e-6), kFar);
    // Below about 7.332e-8 the bracket is negative: the value at 1e-6 stands in, signed.
    EXPECT_GT(Quantile(7.34e-8), 0.0);
    EXPECT_EQ(Quantile(7.33e-8), kFar);
    EXPECT_EQ(Quantile(1e-9), kFar);
    EXPECT_EQ(Quantile(1.0 - 1e-9), -kFar);
    EXPECT_EQ(Quantile(0.0), kFar);
    EXPECT_EQ(Quantile(1.0), -kFar);
    EXPECT_EQ(NormalInv(2.32830643654e-10), -kFar);
    EXPECT_EQ(NormalInv(0.9999999997677294), kFar);
    // A bracket of exactly 0 is kept: y rounds to 0 near 0.5, and so does the quantile.
    EXPECT_EQ(Quantile(0.5 + 1e-9), 0.0);
    EXPECT_EQ(Quantile(0.5 - 1e-9), 0.0);
}

TEST(Normal, OtherModesLeaveBothUntouched) {
    double x = 1.5;
    double p = 0.25;
    NormalProb(0, &x, &p);
    NormalProb(3, &x, &p);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(p, 0.25);
    NormalProb(1, &x, &p);
    EXPECT_EQ(x, 1.5);
    EXPECT_NE(p, 0.25);
}

} // namespace
} // namespace zorvane

// The generation of series against its literal version, bit for bit: the quantiles of many
// uniforms at once, and whole noise and trend series with the stream left where the literal
// generation leaves it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/detail/inverse_normal.h"
#include "core/random.h"
#include "core/reference/literal.h"
#include "core/series.h"

namespace zorvane {
namespace {

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (const double v : values) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

TEST(NormalInvMany, MatchesNormalInvOnEveryPathOfTheQuantile) {
    const double scale = Generator::kScale;
    const double below = 0x1p-52; // a few units in the last place away from a tabled level
    // The fold at 0.5 and the exact 0, the tabled levels on both sides and just beside them
    // (inside and outside the 1e-15 tolerance), the far tail where the bracket is negative, the
    // generator's extreme outputs, and ordinary values.
    std::vector<double> special = {
        0.5,          0.5 + 4e-16,  0.5 - 4e-16, 0.5 + 2e-15, 0.95,  0.05,         0.975,
        0.025,        0.99,         0.01,        0.995,       0.005, 0.95 + below, 0.05 - below,
        0.95 + 3e-15, 0.99 - 5e-16, scale,       1.0 - scale, 4e-8,  1.0 - 4e-8,   7.3e-8,
        1.0 - 7.4e-8, 1e-6,         0.9,         0.7,         0.3,   1e-300,       1.0 - 1e-16};
    // Lengths around the block size, each special value at several places of the input.
    for (const int n : {1, 5, 63, 64, 65, 128, 200, 1050}) {
        for (std::size_t shift = 0; shift < 3; ++shift) {
            Generator gen(static_cast<std::uint32_t>(2 * n + 1));
            std::vector<double> u(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < u.size(); ++i) {
                u[i] = gen();
            }
            for (std::size_t k = 0; k < special.size(); ++k) {
                const std::size_t at = (k * 37 + shift * 11) % u.size();
                u[at] = special[(k + shift) % special.size()];
            }
            std::vector<double> fast(u.size()), literal(u.size());
            detail::NormalInvMany(u.data(), fast.data(), n);
            for (std::size_t i = 0; i < u.size(); ++i) {
                literal[i] = NormalInv(u[i]);
            }
            EXPECT_EQ(Bits(fast), Bits(literal)) << "n " << n << " shift " << shift;
        }
    }
}

// The generator state from which the `draw`-th draw returns the state `target` (the multiplier
// is odd, so invertible modulo 2^32; Newton's iteration doubles the correct low bits each step).
std::uint32_t StateDrawsBefore(std::uint32_t target, int draw) {
    std::uint32_t inverse = Generator::kMultiplier;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - Generator::kMultiplier * inverse;
    }
    std::uint32_t state = target;
    for (int k = 0; k < draw; ++k) {
        state *= inverse;
    }
    return state;
}

struct GenerationCase {
    const char* name;
    int N;
    double noise, lambda, angleAverage, angleVariation;
    std::uint32_t extremeState; // 0: start from seeds; else a draw returns this state
};

TEST(Generation, NoiseAndTrendMatchTheLiteralGenerationToTheBit) {
    const GenerationCase cases[] = {
        {"default record", 100, 0.1, 0.09, 0.0, 0.01, 0},
        {"longest series", 1050, 0.1, 0.09, 0.0, 0.01, 0},
        {"shortest series", 10, 2.5, 0.5, 0.3, 1.5, 0},
        {"a break at every step, many slope chunks", 1050, 1.0, 1000.0, -0.2, 3.0, 0},
        {"one segment", 257, 0.0, 0.0, 1.0, 0.0, 0},
        // The smallest and largest uniforms, in the far tails where the bracket is negative.
        {"far upper tail", 300, 1.0, 0.09, 0.0, 1.0, 1u},
        {"far lower tail", 300, 1.0, 2.0, 0.0, 1.0, 0xffffffffu},
    };
    for (const GenerationCase& c : cases) {
        // Seeds, or the extreme draw early, at the block edges and late in the noise, and (for
        // the large lambda) among the trend's draws.
        for (const int at : {1, 2, 64, 65, 129, 299, 400}) {
            Generator start;
            if (c.extremeState != 0) {
                start.set_state(StateDrawsBefore(c.extremeState, at));
                Generator probe = start;
                probe.advance(static_cast<std::uint64_t>(at));
                ASSERT_EQ(probe.state(), c.extremeState);
            } else {
                start.seed(at);
            }
            const auto size = static_cast<std::size_t>(c.N) + 1;
            std::vector<double> fast(size, -1.0), literal(size, -1.0);
            std::vector<double> fastTrend(size, -1.0), literalTrend(size, -1.0);
            Generator fastGen = start, literalGen = start;
            for (int series = 0; series < 2; ++series) {
                GenBrownian(c.noise, c.N, fast.data(), fastGen);
                GenTrend(c.lambda, c.angleAverage, c.angleVariation, c.N, fastTrend.data(),
                         fastGen);
                reference::GenBrownianLiteral(c.noise, c.N, literal.data(), literalGen);
                reference::GenTrendLiteral(c.lambda, c.angleAverage, c.angleVariation, c.N,
                                           literalTrend.data(), literalGen);
                const std::string where = std::string(c.name) + ", at " + std::to_string(at) +
                                          ", series " + std::to_string(series);
                EXPECT_EQ(Bits(fast), Bits(literal)) << where;
                EXPECT_EQ(Bits(fastTrend), Bits(literalTrend)) << where;
                EXPECT_EQ(fastGen, literalGen) << where;
            }
        }
    }
}

} // namespace
} // namespace zorvane

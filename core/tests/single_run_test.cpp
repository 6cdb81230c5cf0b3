// The single run against its literal steps: the same draws in the same order from the stream,
// the literal search and signal passes, and the grid's first setting when the search chooses
// none.
#include "core/single_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/random.h"
#include "core/reference/literal.h"
#include "core/series.h"

namespace zorvane {
namespace {

// The run written out: base noise, base trend, test noise, test trend, base price, the search,
// base signal, test price, test signal.
SingleRun LiteralRun(const SimParams& sim, Generator& gen) {
    const int N = sim.m_nLength;
    const std::size_t size = static_cast<std::size_t>(N) + 1;
    SingleRun run;
    run.baseNoise.assign(size, 0.0);
    run.baseTrend.assign(size, 0.0);
    run.testNoise.assign(size, 0.0);
    run.testTrend.assign(size, 0.0);
    run.basePrice.assign(size, 0.0);
    run.testPrice.assign(size, 0.0);
    run.baseSignal.assign(size, 0);
    run.testSignal.assign(size, 0);
    GenBrownian(sim.m_dNoise, N, run.baseNoise.data(), gen);
    GenTrend(sim.m_dLambda, sim.m_dAngleAverage, sim.m_dAngleVariation, N, run.baseTrend.data(),
             gen);
    GenBrownian(sim.m_dNoise, N, run.testNoise.data(), gen);
    GenTrend(sim.m_dLambda, sim.m_dAngleAverage, sim.m_dAngleVariation, N, run.testTrend.data(),
             gen);
    MakePrice(run.baseNoise.data(), run.baseTrend.data(), N, sim.m_dSeedPrice,
              run.basePrice.data());
    int window = 0;
    double level = kFallbackLevel;
    run.bestValue = reference::OptimizeLiteral(run.basePrice.data(), N, &window, &level,
                                               CriterionOf(sim.m_nOptimType));
    run.chosen = window != 0;
    run.window = run.chosen ? window : kFallbackWindow;
    run.level = level;
    reference::CalcSignalLiteral(run.baseSignal.data(), run.basePrice.data(), N, run.window,
                                 run.level);
    MakePrice(run.testNoise.data(), run.testTrend.data(), N, sim.m_dSeedPrice,
              run.testPrice.data());
    reference::CalcSignalLiteral(run.testSignal.data(), run.testPrice.data(), N, run.window,
                                 run.level);
    return run;
}

TEST(SingleRun, MatchesTheLiteralStepsAndLeavesTheStreamWhereTheyDo) {
    struct Case {
        const char* name;
        SimParams sim;
        bool chosen; // whether the search chooses a setting
    };
    SimParams ratio;
    ratio.m_nOptimType = 1;
    ratio.m_nLength = 250;
    SimParams shortRun;
    shortRun.m_nLength = 10;
    SimParams longRun;
    longRun.m_nLength = 1050;
    longRun.m_dNoise = 2.5;
    // Constant prices: every setting earns nothing and has no drawdown, so under the ratio
    // criterion no setting beats the search's start value.
    SimParams flat;
    flat.m_dNoise = 0;
    flat.m_dAngleAverage = 0;
    flat.m_dAngleVariation = 0;
    SimParams flatRatio = flat;
    flatRatio.m_nOptimType = 1;
    const Case cases[] = {
        {"defaults", SimParams{}, true}, {"ratio", ratio, true}, {"short", shortRun, true},
        {"long", longRun, true},         {"flat", flat, true},   {"flat ratio", flatRatio, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t start = 2463534243u;
        Generator stream(start);
        const SingleRun run = ComputeSingleRun(c.sim, stream);
        Generator gen(start);
        const SingleRun literal = LiteralRun(c.sim, gen);
        EXPECT_EQ(stream.state(), gen.state());
        EXPECT_EQ(run.chosen, c.chosen);
        EXPECT_EQ(run.chosen, literal.chosen);
        EXPECT_EQ(run.window, literal.window);
        EXPECT_EQ(run.level, literal.level);
        EXPECT_EQ(run.bestValue, literal.bestValue);
        EXPECT_EQ(run.baseNoise, literal.baseNoise);
        EXPECT_EQ(run.baseTrend, literal.baseTrend);
        EXPECT_EQ(run.testNoise, literal.testNoise);
        EXPECT_EQ(run.testTrend, literal.testTrend);
        EXPECT_EQ(run.basePrice, literal.basePrice);
        EXPECT_EQ(run.testPrice, literal.testPrice);
        EXPECT_EQ(run.baseSignal, literal.baseSignal);
        EXPECT_EQ(run.testSignal, literal.testSignal);
        if (!run.chosen) {
            EXPECT_EQ(run.window, kFallbackWindow);
            EXPECT_EQ(run.level, kFallbackLevel);
        }
    }
}

} // namespace
} // namespace zorvane

/*
 * Draws a base and a test series in turn from one stream, searches the base prices for a window
 * and level, then computes signals on both series with that one setting, so the test prices never
 * influence the choice.
 */
#include "core/single_run.h"

#include <cstddef>

#include "core/series.h"
#include "core/signal.h"

namespace zorvane {

SingleRun ComputeSingleRun(const SimParams& sim, Generator& stream) {
    SingleRun run;
    const int N = sim.m_nLength;
    const std::size_t size = static_cast<std::size_t>(N) + 1;
    run.baseNoise.assign(size, 0.0);
    run.baseTrend.assign(size, 0.0);
    run.testNoise.assign(size, 0.0);
    run.testTrend.assign(size, 0.0);
    run.basePrice.assign(size, 0.0);
    run.testPrice.assign(size, 0.0);
    // CalcSignal fills only the first N - window slots, so the zeros set here remain in the tail.
    run.baseSignal.assign(size, 0);
    run.testSignal.assign(size, 0);

    GenBrownian(sim.m_dNoise, N, run.baseNoise.data(), stream);
    GenTrend(sim.m_dLambda, sim.m_dAngleAverage, sim.m_dAngleVariation, N, run.baseTrend.data(),
             stream);
    // Continues where the base trend stopped; that trend takes two draws per segment, so
    // reordering these calls would change the series.
    GenBrownian(sim.m_dNoise, N, run.testNoise.data(), stream);
    GenTrend(sim.m_dLambda, sim.m_dAngleAverage, sim.m_dAngleVariation, N, run.testTrend.data(),
             stream);

    MakePrice(run.baseNoise.data(), run.baseTrend.data(), N, sim.m_dSeedPrice,
              run.basePrice.data());
    // The search writes its setting only when one beats its start value (under the ratio
    // criterion it may choose none); the run then trades the first setting of the grid.
    int chosenWindow = 0;
    run.bestValue =
        Optimize(run.basePrice.data(), N, &chosenWindow, &run.level, CriterionOf(sim.m_nOptimType));
    // Zero marks that nothing was written, leaving run.window at its fallback.
    run.chosen = chosenWindow != 0;
    if (run.chosen) {
        run.window = chosenWindow;
    }
    // Needs N - window >= 1.
    CalcSignal(run.baseSignal.data(), run.basePrice.data(), N, run.window, run.level);

    MakePrice(run.testNoise.data(), run.testTrend.data(), N, sim.m_dSeedPrice,
              run.testPrice.data());
    CalcSignal(run.testSignal.data(), run.testPrice.data(), N, run.window, run.level);
    return run;
}

} // namespace zorvane

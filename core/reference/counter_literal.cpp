/*
 * Generates a noise series and a piecewise linear trend, fetching each uniform by its draw number.
 * The two series use different components and each numbers its draws from 0, so neither depends on
 * how many draws the other takes. Within the trend, the gap draws come first and the slope draws
 * continue from the same counter.
 */
#include "core/reference/counter_literal.h"

#include <array>
#include <cmath>

#include "core/counter.h"

namespace zorvane::reference {

double CounterDrawLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                          std::uint32_t component, std::uint64_t d) {
    // One block serves two draws: d = 5 is the second half of block 2, words 2 and 3.
    const std::array<std::uint32_t, 4> words =
        CounterBlock(seed, pair, side, component, static_cast<std::uint32_t>(d / 2));
    return d % 2 == 0 ? CounterUniform(words[0], words[1]) : CounterUniform(words[2], words[3]);
}

void GenCounterSeriesLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                             double noise, double lambda, double angleAverage,
                             double angleVariation, int N, double* noiseOut, double* trendOut) {
    std::uint64_t d = 0;
    noiseOut[0] = 0.0;
    for (int i = 1; i <= N; ++i) {
        const double u = CounterDrawLiteral(seed, pair, side, kNoiseComponent, d);
        d = d + 1;
        const double z = AccurateNormalInv(u);
        noiseOut[i] = noise * z + noiseOut[i - 1];
    }

    // The trend: a gap ends the list when it is below 1, not finite, or carries the index to N
    // or beyond.
    auto ends = [N](double gap, int f) {
        return !(gap >= 1.0) || !std::isfinite(gap) || gap >= static_cast<double>(N - f);
    };
    d = 0;
    auto draw = [&] {
        const double u = CounterDrawLiteral(seed, pair, side, kTrendComponent, d);
        d = d + 1;
        return u;
    };
    // Breaks strictly increase from 0 and end with N, so N + 1 slots suffice for N of at least 1.
    int* breaks = new int[N + 1];
    breaks[0] = 0;
    int K = 1;
    double gap = std::ceil(std::log(draw()) * (-1.0 / lambda));
    int f = 0;
    while (!ends(gap, f)) {
        f = f + static_cast<int>(gap);
        breaks[K] = f;
        K = K + 1;
        gap = std::ceil(-(std::log(draw()) * (1.0 / lambda)));
    }
    // With N = 10 and gaps 4, 3, 5 the list is 0, 4, 7, 10: three gap draws, then three slopes.
    breaks[K] = N;
    trendOut[0] = 0.0;
    for (int j = 0; j <= K - 1; ++j) {
        const double z = AccurateNormalInv(draw());
        const double g = angleVariation * z + angleAverage;
        const int s = breaks[j];
        const int e = breaks[j + 1];
        for (int k = s + 1; k <= e; ++k) {
            trendOut[k] = g * (k - s) + trendOut[s];
        }
    }
    delete[] breaks;
}

} // namespace zorvane::reference

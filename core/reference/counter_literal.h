// The counter generator's series step by step, one Philox block per draw and one
// AccurateNormalInv per deviate: the oracle that GenCounterSeries is proved against. Linked by
// tests and benchmarks only.
#pragma once

#include <cstdint>

namespace zorvane::reference {

/// Draw d of the component's stream: half d mod 2 of block d / 2, made by CounterBlock alone.
double CounterDrawLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                          std::uint32_t component, std::uint64_t d);

/// GenCounterSeries exactly as described: the noise is GenBrownian's sum over the noise
/// component's draws, the trend GenTrend's gaps then slopes over the trend component's, each
/// normal deviate from AccurateNormalInv.
void GenCounterSeriesLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                             double noise, double lambda, double angleAverage,
                             double angleVariation, int N, double* noiseOut, double* trendOut);

} // namespace zorvane::reference

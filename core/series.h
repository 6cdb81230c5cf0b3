// Price series: a random walk plus a piecewise-linear trend with random breaks, on a start price.
//
// Every series has N + 1 doubles, indexes 0 to N; the caller allocates the output. Each generator
// routine draws from the Generator it is given (or, in tests, from a sequence of draws).
#pragma once

#include <cstdint>
#include <functional>

#include "core/counter.h"
#include "core/random.h"

namespace zorvane {

/// out[0] = 0, out[i] = noise * NormalInv(u_i) + out[i-1]; always consumes exactly N draws.
void GenBrownian(double noise, int N, double* out, Generator& gen);
/// A caller-chosen sequence of uniform draws in (0, 1), so tests can feed exact values.
using UniformSource = std::function<double()>;
void GenBrownian(double noise, int N, double* out, const UniformSource& draw);

/// Piecewise-linear trend with exponential gaps of rate lambda; consumes 2K draws for K segments.
// A gap below 1, not finite, or carrying the running index to N or beyond ends the break list
// just as the overshooting gap does, so a lambda of 0, below 0 or NaN gives one segment.
void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out,
              Generator& gen);
void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out,
              const UniformSource& draw);

/// The noise and the trend component of one series of the counter generator, a pure function of
/// (seed, pair, side): GenBrownian on the noise component's draws and GenTrend on the trend
/// component's, both with AccurateNormalInv for the normal deviates.
void GenCounterSeries(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, double noise,
                      double lambda, double angleAverage, double angleVariation, int N,
                      double* noiseOut, double* trendOut);

/// Number of segments K that GenTrend makes, consuming only its K gap draws from `gen`
/// (the slope draws are not taken). GenTrend consumes 2K draws in all.
int CountTrendSegments(double lambda, int N, Generator& gen);

/// Moves `gen` past one series, GenBrownian then GenTrend, without making it: a series takes
/// N + 2K draws, and only the K gap draws are computed (the others are jumped over).
void SkipSeries(double lambda, int N, Generator& gen);

/// out[i] = (seedPrice + noise[i]) + trend[i], cut to 0 from the first negative sum on.
void MakePrice(const double* noiseSeries, const double* trendSeries, int N, double seedPrice,
               double* out);

} // namespace zorvane

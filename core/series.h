// Price series: a random walk plus a piecewise-linear trend with random breaks, on a start price.
//
// Every series has N + 1 doubles, indexes 0 to N; the caller allocates the output. Each generator
// routine draws from the process-wide stream by default, or from an explicit Generator.
#pragma once

#include "core/random.h"

namespace zorvane {

/// out[0] = 0, out[i] = noise * NormalInv(u_i) + out[i-1]; always consumes exactly N draws.
void GenBrownian(double noise, int N, double* out);
void GenBrownian(double noise, int N, double* out, Generator& gen);

/// Piecewise-linear trend with exponential gaps of rate lambda; consumes 2K draws for K segments.
void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out);
void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out,
              Generator& gen);

/// Number of segments K that GenTrend makes, consuming only its K gap draws from `gen`
/// (the slope draws are not taken). GenTrend consumes 2K draws in all.
int CountTrendSegments(double lambda, int N, Generator& gen);

/// out[i] = (seedPrice + noise[i]) + trend[i], cut to 0 from the first negative sum on.
void MakePrice(const double* noiseSeries, const double* trendSeries, int N, double seedPrice,
               double* out);

}  // namespace zorvane

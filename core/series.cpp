#include "core/series.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/detail/accurate_inverse.h"
#include "core/detail/inverse_normal.h"

namespace zorvane {

namespace {

// Normal deviates are made in chunks: the chunk's uniforms first, in stream order, then their
// quantiles together (detail::NormalInvMany, to the bit NormalInv of each).
constexpr int kChunk = 256;

// The classic generator's normal deviates.
struct ClassicNormal {
    void operator()(const double* u, double* z, int count) const {
        detail::NormalInvMany(u, z, count);
    }
};

// The counter generator's (detail::AccurateNormalInvMany, to the bit AccurateNormalInv of each).
struct AccurateNormal {
    void operator()(const double* u, double* z, int count) const {
        detail::AccurateNormalInvMany(u, z, count);
    }
};

// The next `count` draws of a stream into u, in order; a counter stream makes them in blocks.
template <class Draw> void Draws(Draw& draw, double* u, int count) {
    for (int k = 0; k < count; ++k) {
        u[k] = draw();
    }
}
void Draws(CounterStream& draw, double* u, int count) {
    draw.Fill(u, count);
}

template <class Draw, class Normal = ClassicNormal>
void Brownian(double noise, int N, double* out, Draw&& draw, Normal normal = {}) {
    double u[kChunk];
    double z[kChunk];
    out[0] = 0.0;
    for (int first = 1; first <= N; first += kChunk) {
        const int count = std::min(kChunk, N - first + 1);
        Draws(draw, u, count);
        normal(u, z, count);
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            out[i] = noise * z[k] + out[i - 1];
        }
    }
}

// Appends the gap to *f when it keeps the running index below N; returns false when the gap
// ends the list. The gap is compared as a double, so it is converted only once it fits.
bool AddGap(double gap, int N, int* f) {
    if (!(gap >= 1.0) || !std::isfinite(gap) || gap >= static_cast<double>(N - *f)) {
        return false;
    }
    *f += static_cast<int>(gap);
    return true;
}

// Fills breaks[0 .. K] and returns K; consumes exactly the K gap draws.
template <class Draw> int BreakList(double lambda, int N, int* breaks, Draw&& draw) {
    if (breaks != nullptr) {
        breaks[0] = 0;
    }
    int K = 1;
    int f = 0;
    double u = draw();
    bool inside = AddGap(std::ceil(std::log(u) * (-1.0 / lambda)), N, &f);
    while (inside) {
        if (breaks != nullptr) {
            breaks[K] = f;
        }
        ++K;
        u = draw();
        inside = AddGap(std::ceil(-(std::log(u) * (1.0 / lambda))), N, &f);
    }
    if (breaks != nullptr) {
        breaks[K] = N;
    }
    return K;
}

template <class Draw, class Normal = ClassicNormal>
void Trend(double lambda, double angleAverage, double angleVariation, int N, double* out,
           Draw&& draw, Normal normal = {}) {
    assert(N >= 1);
    std::vector<int> breaks(static_cast<std::size_t>(N) + 1);
    const int K = BreakList(lambda, N, breaks.data(), draw);
    // The K slope draws follow the gap draws, in segment order.
    double u[kChunk];
    double z[kChunk];
    out[0] = 0.0;
    for (int first = 0; first < K; first += kChunk) {
        const int count = std::min(kChunk, K - first);
        Draws(draw, u, count);
        normal(u, z, count);
        for (int k = 0; k < count; ++k) {
            const int j = first + k;
            const double g = angleVariation * z[k] + angleAverage;
            const int s = breaks[j];
            const int e = breaks[j + 1];
            for (int i = s + 1; i <= e; ++i) {
                out[i] = g * (i - s) + out[s];
            }
        }
    }
}

} // namespace

void GenBrownian(double noise, int N, double* out, Generator& gen) {
    Brownian(noise, N, out, gen);
}

void GenBrownian(double noise, int N, double* out, const UniformSource& draw) {
    Brownian(noise, N, out, draw);
}

void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out,
              Generator& gen) {
    Trend(lambda, angleAverage, angleVariation, N, out, gen);
}

void GenTrend(double lambda, double angleAverage, double angleVariation, int N, double* out,
              const UniformSource& draw) {
    Trend(lambda, angleAverage, angleVariation, N, out, draw);
}

void GenCounterSeries(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, double noise,
                      double lambda, double angleAverage, double angleVariation, int N,
                      double* noiseOut, double* trendOut) {
    CounterStream noiseDraws(seed, pair, side, kNoiseComponent);
    Brownian(noise, N, noiseOut, noiseDraws, AccurateNormal{});
    CounterStream trendDraws(seed, pair, side, kTrendComponent);
    Trend(lambda, angleAverage, angleVariation, N, trendOut, trendDraws, AccurateNormal{});
}

int CountTrendSegments(double lambda, int N, Generator& gen) {
    return BreakList(lambda, N, static_cast<int*>(nullptr), gen);
}

void SkipSeries(double lambda, int N, Generator& gen) {
    gen.advance(static_cast<std::uint64_t>(N));
    const int segments = CountTrendSegments(lambda, N, gen);
    gen.advance(static_cast<std::uint64_t>(segments));
}

void MakePrice(const double* noiseSeries, const double* trendSeries, int N, double seedPrice,
               double* out) {
    for (int i = 0; i <= N; ++i) {
        const double a = (seedPrice + noiseSeries[i]) + trendSeries[i];
        if (a < 0.0) {
            for (int k = i; k <= N; ++k) {
                out[k] = 0.0;
            }
            return;
        }
        out[i] = a;
    }
}

} // namespace zorvane

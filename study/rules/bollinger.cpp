// Bollinger bands: long from a close below the n-step mean minus k standard deviations, until a
// close at or above the mean. The mean and the standard deviation (over n - 1) are of the n
// closes up to and including t, accumulated newest first: sum_j the sum of the j newest,
// mean_j = sum_j * (1 / j), s2_j = s2_(j-1) + (x_j - mean_(j-1)) (x_j - mean_j) (Welford's
// update, mean_0 = 0), sd = sqrt(s2_n / (n - 1)).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "study/rules/builtin.h"
#include "study/rules/common.h"
#include "study/rules/masks.h"

#if defined(ZORVANE_RULE_SSE2)
#include <emmintrin.h>
#endif
#if defined(ZORVANE_X86_LANES)
#include <immintrin.h>
#endif

namespace zorvane::rules {

namespace {

const ExtraField& WindowField() {
    static const ExtraField field = WholeListField("window", "Bollinger windows n, in closes",
                                                   "5,10,15,20,25,30,40,50", 2, 1000);
    return field;
}

const ExtraField& WidthField() {
    static const ExtraField field =
        NumberListField("width", "Bollinger band widths k, in standard deviations (at least 0)",
                        "0.5,0.75,1,1.25,1.5,1.75,2,2.25,2.5,3", 0.0);
    return field;
}

struct Band {
    double mean;
    double sd;
};

Band BandOf(const double* prices, int t, int n) {
    double sum = 0.0;
    double mean = 0.0;
    double s2 = 0.0;
    for (int j = 1; j <= n; ++j) {
        const double x = prices[t - j + 1];
        sum = sum + x;
        const double next = sum * (1.0 / j);
        s2 = s2 + (x - mean) * (x - next);
        mean = next;
    }
    return {mean, std::sqrt(s2 / (n - 1))};
}

// Adds the j-th newest close to every point's sums, t = j - 1 .. N, as BandOf does for one.
ZORVANE_RULE_CLONES void WelfordStep(const double* prices, double* sum, double* mean, double* s2,
                                     int j, int N) {
    const double inverse = 1.0 / j;
    for (int t = j - 1; t <= N; ++t) {
        const double x = prices[t - j + 1];
        sum[t] = sum[t] + x;
        const double next = sum[t] * inverse;
        s2[t] = s2[t] + (x - mean[t]) * (x - next);
        mean[t] = next;
    }
}

// sd[t] = sqrt(s2[t] / (n - 1)), t = n - 1 .. N, where the close is below the mean; square roots
// and quotients are correctly rounded, so four or two at a time give the same bits. Elsewhere the
// entry condition fails whatever the deviation (the band, mean - k sd with k >= 0, is at most the
// mean), and 0 stands in for it, a band at the mean that no such close is below.
void DeviationsBaseline(const double* prices, const double* mean, const double* s2, double* sd,
                        int n, int N) {
    const double denominator = n - 1;
    int t = n - 1;
#if defined(ZORVANE_RULE_SSE2)
    const __m128d d = _mm_set1_pd(denominator);
    for (; t + 1 <= N; t += 2) {
        _mm_storeu_pd(sd + t, _mm_sqrt_pd(_mm_div_pd(_mm_loadu_pd(s2 + t), d)));
    }
#endif
    for (; t <= N; ++t) {
        sd[t] = std::sqrt(s2[t] / denominator);
    }
    (void)prices;
    (void)mean;
}

#if defined(ZORVANE_X86_LANES)
ZORVANE_TARGET_AVX2 void DeviationsAvx2(const double* prices, const double* mean, const double* s2,
                                        double* sd, int n, int N) {
    const double denominator = n - 1;
    int t = n - 1;
    const __m256d d = _mm256_set1_pd(denominator);
    for (; t + 3 <= N; t += 4) {
        const __m256d below =
            _mm256_cmp_pd(_mm256_loadu_pd(prices + t), _mm256_loadu_pd(mean + t), _CMP_LT_OQ);
        if (_mm256_movemask_pd(below) == 0) {
            _mm256_storeu_pd(sd + t, _mm256_setzero_pd());
            continue;
        }
        _mm256_storeu_pd(sd + t, _mm256_sqrt_pd(_mm256_div_pd(_mm256_loadu_pd(s2 + t), d)));
    }
    for (; t <= N; ++t) {
        sd[t] = std::sqrt(s2[t] / denominator);
    }
}
#endif

void Deviations(const double* prices, const double* mean, const double* s2, double* sd, int n,
                int N) {
#if defined(ZORVANE_X86_LANES)
    if (WidestLanePath() != LanePath::kBaseline) {
        DeviationsAvx2(prices, mean, s2, sd, n, N);
        return;
    }
#endif
    DeviationsBaseline(prices, mean, s2, sd, n, N);
}

class BollingerScorer : public ConditionScorer {
public:
    BollingerScorer(std::vector<int> windows, std::vector<double> widths)
        : ConditionScorer(static_cast<int>(windows.size() * widths.size())),
          windows_(std::move(windows)), widths_(std::move(widths)), means_(windows_.size()),
          sds_(windows_.size()), leaves_(windows_.size()) {}

protected:
    // Every window at once: the sums newest first are each other's prefixes.
    void Prepare(const double* prices, int N) override {
        prices_ = prices;
        N_ = N;
        const auto size = static_cast<std::size_t>(N) + 1;
        const int longest = *std::max_element(windows_.begin(), windows_.end());
#if defined(ZORVANE_X86_LANES)
        if (WidestLanePath() != LanePath::kBaseline && longest <= N) {
            PrepareAvx2(prices, N, longest);
            return;
        }
#endif
        sum_.assign(size, 0.0);
        mean_.assign(size, 0.0);
        s2_.assign(size, 0.0);
        for (int j = 1; j <= std::min(longest, N + 1); ++j) {
            double* s2 = s2_.data();
            WelfordStep(prices, sum_.data(), mean_.data(), s2, j, N);
            for (std::size_t w = 0; w < windows_.size(); ++w) {
                if (windows_[w] != j) {
                    continue;
                }
                means_[w] = mean_;
                sds_[w].assign(size, 0.0);
                Deviations(prices, means_[w].data(), s2, sds_[w].data(), j, N);
                Leaves(w);
            }
        }
    }
    void Fill(int index, Conditions& out) override {
        const std::size_t w = static_cast<std::size_t>(index) / widths_.size();
        const double k = widths_[static_cast<std::size_t>(index) % widths_.size()];
        const int m = windows_[w] - 1;
        const double* mean = means_[w].data();
        const double* sd = sds_[w].data();
        out.Reset(m, N_ - m - 1);
        const double* p = prices_;
        masks::MaskBand<masks::Compare::Below>(p + m, mean + m, sd + m, k, out.slots,
                                               out.enter.data());
        // The exit condition is the window's alone.
        out.leave = leaves_[w];
    }

private:
    // Window w's exit condition, from its means.
    void Leaves(std::size_t w) {
        const int m = windows_[w] - 1;
        const int slots = std::max(N_ - m - 1, 0);
        leaves_[w].assign((static_cast<std::size_t>(slots) + 63) / 64, 0);
        masks::MaskArrays<masks::Compare::AtLeast>(prices_ + m, means_[w].data() + m, slots,
                                                   leaves_[w].data());
    }

#if defined(ZORVANE_X86_LANES)
    // The same sums, kBlock points at a time held in registers through every window length: each
    // point's additions in BandOf's order. The points before a window's first (t < n - 1) read
    // zeros before the series and hold values no condition reads.
    ZORVANE_TARGET_AVX2 void PrepareAvx2(const double* prices, int N, int longest) {
        constexpr int kVectors = 4;
        constexpr int kBlock = kVectors * 4;
        const auto lead = static_cast<std::size_t>(longest);
        const auto points = (static_cast<std::size_t>(N) / kBlock + 1) * kBlock;
        padded_.assign(lead + points, 0.0);
        std::copy(prices, prices + N + 1, padded_.begin() + static_cast<std::ptrdiff_t>(lead));
        const double* p = padded_.data() + lead;
        windowAt_.assign(lead + 1, -1);
        inverses_.resize(lead + 1);
        for (int j = 1; j <= longest; ++j) {
            inverses_[static_cast<std::size_t>(j)] = 1.0 / j;
        }
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            windowAt_[static_cast<std::size_t>(windows_[w])] = static_cast<int>(w);
            means_[w].resize(points);
            sds_[w].resize(points);
        }
        for (int t0 = 0; t0 <= N; t0 += kBlock) {
            __m256d sum[kVectors], mean[kVectors], s2[kVectors];
            for (int q = 0; q < kVectors; ++q) {
                sum[q] = _mm256_setzero_pd();
                mean[q] = _mm256_setzero_pd();
                s2[q] = _mm256_setzero_pd();
            }
            for (int j = 1; j <= longest; ++j) {
                const __m256d inverse = _mm256_set1_pd(inverses_[static_cast<std::size_t>(j)]);
                for (int q = 0; q < kVectors; ++q) {
                    const __m256d x = _mm256_loadu_pd(p + t0 + q * 4 - j + 1);
                    sum[q] = _mm256_add_pd(sum[q], x);
                    const __m256d next = _mm256_mul_pd(sum[q], inverse);
                    s2[q] = _mm256_add_pd(
                        s2[q], _mm256_mul_pd(_mm256_sub_pd(x, mean[q]), _mm256_sub_pd(x, next)));
                    mean[q] = next;
                }
                const int w = windowAt_[static_cast<std::size_t>(j)];
                if (w < 0) {
                    continue;
                }
                // As Deviations: no deviation where no close is below the mean.
                const __m256d denominator = _mm256_set1_pd(j - 1);
                double* means = means_[static_cast<std::size_t>(w)].data() + t0;
                double* sds = sds_[static_cast<std::size_t>(w)].data() + t0;
                for (int q = 0; q < kVectors; ++q) {
                    _mm256_storeu_pd(means + q * 4, mean[q]);
                    const __m256d below =
                        _mm256_cmp_pd(_mm256_loadu_pd(p + t0 + q * 4), mean[q], _CMP_LT_OQ);
                    const __m256d sd = _mm256_movemask_pd(below) == 0
                                           ? _mm256_setzero_pd()
                                           : _mm256_sqrt_pd(_mm256_div_pd(s2[q], denominator));
                    _mm256_storeu_pd(sds + q * 4, sd);
                }
            }
        }
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            Leaves(w);
        }
    }
#endif

    std::vector<int> windows_;
    std::vector<double> widths_;
    std::vector<double> padded_;   // the prices after `longest` zeros
    std::vector<int> windowAt_;    // the window of each length, -1 for none
    std::vector<double> inverses_; // 1 / j for each length j
    std::vector<double> sum_, mean_, s2_;
    std::vector<std::vector<double>> means_, sds_;
    std::vector<std::vector<std::uint64_t>> leaves_; // per window, its exit condition's slots
    const double* prices_ = nullptr;
    int N_ = 0;
};

class BollingerRule : public Rule {
public:
    std::string_view Name() const override { return "bollinger"; }
    std::string_view Help() const override {
        return "long from a close below the n-step mean minus k standard deviations, until a "
               "close at or above the mean";
    }
    std::vector<ExtraField> ExtraFields() const override { return {WindowField(), WidthField()}; }
    std::string Problem(const StudySetup& setup) const override {
        const std::vector<int> windows = WholesOf(setup, WindowField());
        if (windows.empty() || NumbersOf(setup, WidthField()).empty()) {
            return windows.empty() ? "--window: give at least one window"
                                   : "--width: give at least one width";
        }
        return LengthProblem("--window", *std::max_element(windows.begin(), windows.end()) - 1,
                             setup.sim.m_nLength);
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        RuleSettings settings;
        settings.axes.push_back(
            AxisOf("window", "Window n", WholesOf(setup, WindowField()), "n", "windows"));
        settings.axes.push_back(
            AxisOf("width", "Width k", NumbersOf(setup, WidthField()), "k", "widths"));
        return settings;
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const std::vector<int> windows = WholesOf(setup, WindowField());
        const std::vector<double> widths = NumbersOf(setup, WidthField());
        const int n = windows[static_cast<std::size_t>(index) / widths.size()];
        const double k = widths[static_cast<std::size_t>(index) % widths.size()];
        return LiteralSignals(
            n - 1, N, signals,
            [&](int t) {
                const Band band = BandOf(prices, t, n);
                return prices[t] < band.mean - k * band.sd;
            },
            [&](int t) { return prices[t] >= BandOf(prices, t, n).mean; });
    }
    // Long-short, mirrored: short from a close above the mean plus k standard deviations until
    // a close at or below the mean.
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        const std::vector<int> windows = WholesOf(setup, WindowField());
        const std::vector<double> widths = NumbersOf(setup, WidthField());
        const int n = windows[static_cast<std::size_t>(index) / widths.size()];
        const double k = widths[static_cast<std::size_t>(index) % widths.size()];
        return LiteralPositions(
            n - 1, N, out, TradingOf(setup).longShort,
            [&](int t) {
                const Band band = BandOf(prices, t, n);
                return prices[t] < band.mean - k * band.sd;
            },
            [&](int t) { return prices[t] >= BandOf(prices, t, n).mean; },
            [&](int t) {
                const Band band = BandOf(prices, t, n);
                return prices[t] > band.mean + k * band.sd;
            },
            [&](int t) { return prices[t] <= BandOf(prices, t, n).mean; });
    }
    bool TakesShort() const override { return true; }
    std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const override {
        return std::make_unique<BollingerScorer>(WholesOf(setup, WindowField()),
                                                 NumbersOf(setup, WidthField()));
    }
};

} // namespace

std::unique_ptr<Rule> NewBollingerRule() {
    return std::make_unique<BollingerRule>();
}

} // namespace zorvane::rules

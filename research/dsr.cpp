/*
 * Turns series of per-step incomes into Sharpe figures, and those into a deflated ratio and its
 * calibration table. Both the single-series and the four-lane route reduce a series to its mean
 * and the sums of its squared, cubed and fourth-power deviations, and FromMoments alone turns
 * these into figures. Deflate runs the single-series route on each row and hands the results to
 * DeflateSharpes, which callers with figures at hand can enter directly. Undefined results travel
 * as a cleared flag or NaN, while bad indices and unequal lengths throw.
 */
#include "research/dsr.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <boost/math/distributions/normal.hpp>

#include "core/detail/lanes.h"
#include "core/lanes.h"

namespace zorvane::research {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Report domain and range trouble as NaN or infinity instead of throwing.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
// The policy is part of the distribution's type, so cdf and quantile both take it from this object
// and need no policy argument at the call.
const boost::math::normal_distribution<double, Quiet> kStandardNormal(0.0, 1.0);

} // namespace

double NormalDistribution(double x) {
    if (std::isnan(x)) {
        return kNaN;
    }
    return boost::math::cdf(kStandardNormal, x);
}

double NormalQuantile(double u) {
    // Written as a negated range test so that NaN, which fails every comparison, is turned away
    // together with values outside 0 to 1.
    if (!(u >= 0 && u <= 1)) {
        return kNaN;
    }
    // The two ends have infinite quantiles and are answered here, so Boost is only asked for u
    // strictly between 0 and 1.
    if (u == 0) {
        return -HUGE_VAL;
    }
    if (u == 1) {
        return HUGE_VAL;
    }
    return boost::math::quantile(kStandardNormal, u);
}

namespace {

// The figures from the mean and the sums of the central moments' powers over n steps.
Sharpe FromMoments(double n, double mean, double m2, double m3, double m4) {
    Sharpe result;
    // The negated comparison also catches a NaN m2. Returning here keeps the divisions below from
    // dividing by zero and leaves the default figures, with defined false. Callers make sure that
    // n is at least 2, as n - 1 is a divisor.
    if (!(m2 > 0) || !std::isfinite(m2) || !std::isfinite(m3) || !std::isfinite(m4)) {
        return result;
    }
    result.defined = true;
    // The ratio divides m2 by n - 1, the higher moments by n. Incomes 1 and 3 give mean 2, m2 = 2
    // and m4 = 2, so the ratio is 2 / sqrt(2) = 1.414, the skewness 0 and the kurtosis 1.
    result.ratio = mean / std::sqrt(m2 / (n - 1));
    const double pm2 = m2 / n;
    result.skewness = (m3 / n) / (pm2 * std::sqrt(pm2));
    result.kurtosis = (m4 / n) / (pm2 * pm2);
    return result;
}

// The sums of a group's steps, then the moments about each lane's mean; stores the means and
// the moments' sums (4 each).
template <class V>
[[gnu::always_inline]] inline void GroupMoments(const double* x, int steps, double* means,
                                                double* moments) {
    // P vectors of W lanes cover one step of the group: two D2 or one D4 for four lanes. Step t
    // starts at x[kGroupLanes * t], and all its lanes are loaded, filled or not.
    constexpr int W = lanes::kWidth<V>;
    constexpr int P = kGroupLanes / W;
    V sum[P], n;
    lanes::Splat(n, static_cast<double>(steps));
    for (int p = 0; p < P; ++p) {
        lanes::Splat(sum[p], 0.0);
    }
    for (int t = 0; t < steps; ++t) {
        for (int p = 0; p < P; ++p) {
            V v;
            lanes::Load(v, x + kGroupLanes * t + W * p);
            sum[p] += v;
        }
    }
    V mean[P], m2[P], m3[P], m4[P];
    for (int p = 0; p < P; ++p) {
        mean[p] = sum[p] / n;
        lanes::Splat(m2[p], 0.0);
        lanes::Splat(m3[p], 0.0);
        lanes::Splat(m4[p], 0.0);
    }
    for (int t = 0; t < steps; ++t) {
        for (int p = 0; p < P; ++p) {
            V v;
            lanes::Load(v, x + kGroupLanes * t + W * p);
            // The products are formed as in SharpeOf, d2 * d and d2 * d2, and added step by step.
            // Regrouping them in one place only could change the last bits and break the equality
            // of the two routes.
            const V d = v - mean[p];
            const V d2 = d * d;
            m2[p] += d2;
            m3[p] += d2 * d;
            m4[p] += d2 * d2;
        }
    }
    for (int p = 0; p < P; ++p) {
        lanes::Store(means + W * p, mean[p]);
        lanes::Store(moments + W * p, m2[p]);
        lanes::Store(moments + kGroupLanes + W * p, m3[p]);
        lanes::Store(moments + 2 * kGroupLanes + W * p, m4[p]);
    }
}

void GroupMomentsPlain(const double* x, int steps, double* means, double* moments) {
    GroupMoments<lanes::D2>(x, steps, means, moments);
}
// The shared body is forced inline so that it is compiled for this function's AVX2 target. Call it
// only after RunnableLanePath has allowed it.
ZORVANE_TARGET_AVX2 void GroupMomentsAvx2(const double* x, int steps, double* means,
                                          double* moments) {
    GroupMoments<lanes::D4>(x, steps, means, moments);
}

} // namespace

Sharpe SharpeOf(std::span<const double> income) {
    const auto n = static_cast<double>(income.size());
    if (income.size() < 2) {
        return {};
    }
    double sum = 0;
    for (double x : income) {
        sum += x;
    }
    const double mean = sum / n;
    double m2 = 0, m3 = 0, m4 = 0;
    for (double x : income) {
        const double d = x - mean;
        const double d2 = d * d;
        m2 += d2;
        m3 += d2 * d;
        m4 += d2 * d2;
    }
    return FromMoments(n, mean, m2, m3, m4);
}

void SharpeOfGroup(const IncomeGroup& group, Sharpe* out, LanePath path) {
    if (group.steps < 2) {
        for (int lane = 0; lane < group.count; ++lane) {
            out[lane] = Sharpe{};
        }
        return;
    }
    // The kernel fills all lanes, but only the first group.count are read back. The moments lie in
    // three runs, so lane 1 finds its m2, m3 and m4 at 1, 5 and 9.
    double means[kGroupLanes];
    double moments[3 * kGroupLanes];
    (RunnableLanePath(path) != LanePath::kBaseline ? GroupMomentsAvx2 : GroupMomentsPlain)(
        group.values, group.steps, means, moments);
    const auto n = static_cast<double>(group.steps);
    for (int lane = 0; lane < group.count; ++lane) {
        out[lane] = FromMoments(n, means[lane], moments[lane], moments[kGroupLanes + lane],
                                moments[2 * kGroupLanes + lane]);
    }
}

double ExpectedMaximumSharpe(double variance, double trials) {
    const double K = trials;
    // With variance 0.04 and 10 trials the quantiles at 0.9 and 0.9632 are about 1.282 and 1.789,
    // their weighted sum is 1.575, and the result is 0.2 * 1.575 = 0.315.
    return std::sqrt(variance) * ((1 - kEulerGamma) * NormalQuantile(1 - 1 / K) +
                                  kEulerGamma * NormalQuantile(1 - 1 / (K * std::numbers::e)));
}

DeflatedSharpe Deflate(const IncomeMatrix& income, int chosen) {
    if (chosen < -1 || chosen >= income.settings) {
        throw std::invalid_argument("deflated Sharpe ratio: the chosen setting is not in the grid");
    }
    std::vector<Sharpe> settings(static_cast<std::size_t>(income.settings));
    for (int k = 0; k < income.settings; ++k) {
        settings[static_cast<std::size_t>(k)] = SharpeOf(income.Row(k));
    }
    return DeflateSharpes(settings, income.steps, chosen);
}

DeflatedSharpe DeflateSharpes(std::span<const Sharpe> settings, int steps, int chosen,
                              double trials) {
    const int K = static_cast<int>(settings.size());
    if (chosen < -1 || chosen >= K) {
        throw std::invalid_argument("deflated Sharpe ratio: the chosen setting is not in the grid");
    }
    DeflatedSharpe result;
    double sum = 0;
    int count = 0;
    std::vector<double> ratios;
    ratios.reserve(settings.size());
    for (int k = 0; k < K; ++k) {
        const Sharpe s = settings[static_cast<std::size_t>(k)];
        if (k == chosen) {
            result.chosen = s;
        }
        // A setting without a ratio stays out of the mean and variance but still counts in K, so
        // it raises the number of trials behind SR0.
        if (!s.defined) {
            ++result.withoutSharpe;
            continue;
        }
        ratios.push_back(s.ratio);
        sum += s.ratio;
        ++count;
    }
    if (count < 2) {
        return result;
    }
    const double mean = sum / count;
    double squares = 0;
    for (double r : ratios) {
        squares += (r - mean) * (r - mean);
    }
    result.variance = squares / (count - 1);
    result.sr0 = ExpectedMaximumSharpe(result.variance, trials > 0 ? trials : K);
    // With chosen -1 no setting was copied, so this returns with the variance and SR0 filled in
    // and dsr still NaN.
    if (!result.chosen.defined) {
        return result;
    }
    const double sr = result.chosen.ratio;
    const double g3 = result.chosen.skewness;
    const double g4 = result.chosen.kurtosis;
    const double spread = 1 - g3 * sr + (g4 - 1) / 4 * sr * sr;
    if (!(spread > 0)) {
        return result;
    }
    // For SR 0.2, SR0 0.1, skewness 0, kurtosis 3 and 101 steps, spread is 1.02, z is 0.1 * 10 /
    // 1.00995 = 0.990 and the DSR about 0.839.
    const double z =
        (sr - result.sr0) * std::sqrt(static_cast<double>(steps) - 1) / std::sqrt(spread);
    result.dsr = NormalDistribution(z);
    return result;
}

Calibration Calibrate(std::span<const double> dsr, std::span<const double> testIncome,
                      std::span<const double> logits) {
    if (testIncome.size() != dsr.size() || logits.size() != dsr.size()) {
        throw std::invalid_argument("calibration: the per-pair inputs differ in length");
    }
    Calibration rows;
    const double edges[] = {0, 0.5, 0.9, 0.95, 0.99, 1};
    std::array<int, 5> gains{}, above{};
    for (std::size_t g = 0; g < rows.size(); ++g) {
        rows[g].low = edges[g];
        rows[g].high = edges[g + 1];
    }
    for (std::size_t i = 0; i < dsr.size(); ++i) {
        const double d = dsr[i];
        // A pair with a NaN in any of its three inputs is left out of every count; an infinite
        // logit still takes part.
        if (!(d >= 0 && d <= 1) || std::isnan(logits[i]) || std::isnan(testIncome[i])) {
            continue;
        }
        std::size_t g = 0;
        // A value on an edge moves up: 0.9 passes the highs 0.5 and 0.9 and stops in the third
        // group. The bound on g keeps 1 in the last group.
        while (g + 1 < rows.size() && d >= rows[g].high) {
            ++g;
        }
        ++rows[g].pairs;
        gains[g] += testIncome[i] > 0 ? 1 : 0;
        above[g] += logits[i] > 0 ? 1 : 0;
    }
    for (std::size_t g = 0; g < rows.size(); ++g) {
        const int n = rows[g].pairs;
        rows[g].testGain = n > 0 ? static_cast<double>(gains[g]) / n : kNaN;
        rows[g].aboveMiddle = n > 0 ? static_cast<double>(above[g]) / n : kNaN;
    }
    return rows;
}

} // namespace zorvane::research

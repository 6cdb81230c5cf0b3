#include "study/carry_over.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "study/statistics.h"

namespace zorvane {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLevelStep = 0.0121875;

bool AllFinite(const std::array<double, kSettingCount>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Percentile of values already sorted ascending, none of them NaN.
double SortedPercentile(std::span<const double> sorted, double q) {
    if (sorted.empty() || std::isnan(q)) {
        return kNaN;
    }
    const double h = static_cast<double>(sorted.size() - 1) * std::clamp(q, 0.0, 1.0);
    const auto lower = static_cast<std::size_t>(h);
    const double fraction = h - static_cast<double>(lower);
    if (fraction == 0.0 || lower + 1 >= sorted.size()) {
        return sorted[lower];
    }
    const double a = sorted[lower];
    const double b = sorted[lower + 1];
    if (a == b) {
        return a;
    }
    // Weighted form rather than a + f * (b - a): b - a can overflow for values of opposite sign.
    return (1.0 - fraction) * a + fraction * b;
}

Percentiles PercentilesOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Percentiles result;
    result.n = static_cast<int>(values.size());
    result.p5 = SortedPercentile(values, 0.05);
    result.p50 = SortedPercentile(values, 0.50);
    result.p95 = SortedPercentile(values, 0.95);
    return result;
}

// Average ranks 1..80 of the values, none of them NaN.
std::array<double, kSettingCount> AverageRanks(std::span<const double, kSettingCount> values) {
    std::array<int, kSettingCount> order;
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return values[a] < values[b]; });
    std::array<double, kSettingCount> ranks{};
    int first = 0;
    while (first < kSettingCount) {
        int last = first + 1;
        while (last < kSettingCount && values[order[last]] == values[order[first]]) {
            ++last;
        }
        // Positions first..last-1 share the mean of ranks first+1..last.
        const double rank = 0.5 * static_cast<double>(first + 1 + last);
        for (int k = first; k < last; ++k) {
            ranks[order[k]] = rank;
        }
        first = last;
    }
    return ranks;
}

Degradation Regress(const std::vector<double>& x, const std::vector<double>& y) {
    const Degradation undefined{kNaN, kNaN, kNaN};
    const std::size_t n = x.size();
    if (n == 0) {
        return undefined;
    }
    const auto [xMin, xMax] = std::minmax_element(x.begin(), x.end());
    if (*xMin == *xMax) {
        return undefined;
    }
    const auto [yMin, yMax] = std::minmax_element(y.begin(), y.end());
    const bool yConstant = *yMin == *yMax;
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - meanX;
        const double dy = yConstant ? 0.0 : y[i] - meanY;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    Degradation result;
    result.slope = sxy / sxx;
    result.intercept = meanY - result.slope * meanX;
    result.r2 = yConstant ? kNaN : std::min(1.0, sxy * sxy / (sxx * syy));
    return result;
}

} // namespace

int SettingIndex(int window, double level) {
    if (window < kMinWindow || window > kMaxWindow || !std::isfinite(level)) {
        return -1;
    }
    const double position = (level - GridLevel(0)) / kLevelStep;
    if (!(position > -0.5 && position < kLevelCount - 0.5)) {
        return -1;
    }
    const int j = static_cast<int>(std::lround(position));
    return (window - kMinWindow) * kLevelCount + j;
}

double Percentile(std::span<const double> values, double q) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values) {
        if (!std::isnan(v)) {
            sorted.push_back(v);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    return SortedPercentile(sorted, q);
}

double SpearmanCorrelation(std::span<const double, kSettingCount> a,
                           std::span<const double, kSettingCount> b) {
    const auto isNaN = [](double v) { return std::isnan(v); };
    if (std::any_of(a.begin(), a.end(), isNaN) || std::any_of(b.begin(), b.end(), isNaN)) {
        return kNaN;
    }
    const auto ra = AverageRanks(a);
    const auto rb = AverageRanks(b);
    // Ranks are multiples of 1/2 and their mean is exactly 40.5, so these sums are exact.
    constexpr double meanRank = 0.5 * (kSettingCount + 1);
    double sab = 0, saa = 0, sbb = 0;
    for (int k = 0; k < kSettingCount; ++k) {
        const double da = ra[k] - meanRank;
        const double db = rb[k] - meanRank;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    if (saa == 0.0 || sbb == 0.0) {
        return kNaN;
    }
    return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

CarryOver ComputeCarryOver(std::span<const GridScores> baseScores,
                           std::span<const GridScores> testScores, std::span<const int> windows,
                           std::span<const double> levels, std::span<const double> baseIncome,
                           std::span<const double> baseDrawdown, std::span<const double> testIncome,
                           std::span<const double> testDrawdown, int criterion) {
    const std::size_t V = baseScores.size();
    if (testScores.size() != V || windows.size() != V || levels.size() != V ||
        baseIncome.size() != V || baseDrawdown.size() != V || testIncome.size() != V ||
        testDrawdown.size() != V) {
        throw std::invalid_argument("carry-over: the per-pair inputs differ in length");
    }

    CarryOver result;
    result.criterion = criterion;
    std::vector<double> xBaseIncome, xBaseDrawdown, xBaseRatio;
    std::vector<double> xTestIncome, xTestDrawdown, xTestRatio;
    std::array<double, kSettingCount> sumBase{}, sumTest{};
    std::vector<ChosenRank> ranks;
    result.logits.assign(V, kNaN);
    int losses = 0;
    double premiumSum = 0, correlationSum = 0;

    for (std::size_t i = 0; i < V; ++i) {
        const int chosen = SettingIndex(windows[i], levels[i]);
        if (chosen < 0) {
            throw std::invalid_argument(
                "carry-over: a pair was traded with a setting off the grid");
        }
        ++result.choiceCounts[chosen / kLevelCount][chosen % kLevelCount];
        if (ChooseSetting(baseScores[i]) < 0) {
            ++result.noChoice;
        }

        const auto& base = baseScores[i].score;
        const auto& test = testScores[i].score;
        if (!AllFinite(base) || !AllFinite(test) || !std::isfinite(baseIncome[i]) ||
            !std::isfinite(baseDrawdown[i]) || !std::isfinite(testIncome[i]) ||
            !std::isfinite(testDrawdown[i])) {
            ++result.excluded;
            continue;
        }
        ++result.pairs;

        ranks.push_back(RankChosen(test, chosen));
        result.logits[i] = ranks.back().logit;
        double testSum = 0;
        for (int k = 0; k < kSettingCount; ++k) {
            testSum += test[k];
            sumBase[k] += base[k];
            sumTest[k] += test[k];
        }
        premiumSum += test[chosen] - testSum / kSettingCount;
        const double rho = SpearmanCorrelation(base, test);
        if (!std::isnan(rho)) {
            correlationSum += rho;
            ++result.rankCorrelationPairs;
        }

        if (testIncome[i] < 0) {
            ++losses;
        }
        xBaseIncome.push_back(baseIncome[i]);
        xBaseDrawdown.push_back(baseDrawdown[i]);
        xTestIncome.push_back(testIncome[i]);
        xTestDrawdown.push_back(testDrawdown[i]);
        if (baseDrawdown[i] > kRatioThreshold) {
            xBaseRatio.push_back(baseIncome[i] / baseDrawdown[i]);
        }
        if (testDrawdown[i] > kRatioThreshold) {
            xTestRatio.push_back(testIncome[i] / testDrawdown[i]);
        }
    }

    const double n = result.pairs;
    const auto meanOf = [](double sum, double count) { return count > 0 ? sum / count : kNaN; };
    result.measured = SummarizeRanks(ranks, kSettingCount);
    result.pbo = result.measured.pbo;
    result.premium = meanOf(premiumSum, n);
    result.rankCorrelation = meanOf(correlationSum, result.rankCorrelationPairs);
    result.lossProbability = meanOf(losses, n);
    for (int k = 0; k < kSettingCount; ++k) {
        result.meanBase[k / kLevelCount][k % kLevelCount] = meanOf(sumBase[k], n);
        result.meanTest[k / kLevelCount][k % kLevelCount] = meanOf(sumTest[k], n);
    }
    const double baseSum = std::accumulate(xBaseIncome.begin(), xBaseIncome.end(), 0.0);
    const double testSum = std::accumulate(xTestIncome.begin(), xTestIncome.end(), 0.0);
    result.meanBaseIncome = meanOf(baseSum, n);
    result.meanTestIncome = meanOf(testSum, n);
    result.optimism = result.meanBaseIncome - result.meanTestIncome;
    result.degradation = Regress(xBaseIncome, xTestIncome);
    result.base = {PercentilesOf(std::move(xBaseIncome)), PercentilesOf(std::move(xBaseDrawdown)),
                   PercentilesOf(std::move(xBaseRatio))};
    result.test = {PercentilesOf(std::move(xTestIncome)), PercentilesOf(std::move(xTestDrawdown)),
                   PercentilesOf(std::move(xTestRatio))};
    return result;
}

} // namespace zorvane

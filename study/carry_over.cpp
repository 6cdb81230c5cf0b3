/*
 * Reduces each pair's two score surfaces to a few numbers and per-setting sums, then turns those
 * into the figures for the whole sample. The ComputeCarryOver overloads feed an observer pair by
 * pair, while a running sample reaches the same code through Observe; both paths meet in AddPair
 * and end in Finish. AddPair does its costly work on the pair's own slot without the lock and
 * takes the mutex just to extend the shared sums in index order. Each index has to be added once,
 * and the adding has to be over, before Finish reads the slots and sums.
 */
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

// An empty list passes. AddPair uses this to keep NaN and infinity away from the ranks and sums,
// where one such value would spoil the figures of the whole sample.
bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Percentile of values already sorted ascending, none of them NaN.
double SortedPercentile(std::span<const double> sorted, double q) {
    // With no values, size() - 1 would wrap around, and a NaN q would pass through the clamp and
    // make the conversion to an index undefined.
    if (sorted.empty() || std::isnan(q)) {
        return kNaN;
    }
    // For five values and q = 0.95, h is 4 * 0.95 = 3.8, so lower is 3, the fraction is 0.8, and
    // the result is 0.2 * sorted[3] + 0.8 * sorted[4].
    const double h = static_cast<double>(sorted.size() - 1) * std::clamp(q, 0.0, 1.0);
    const auto lower = static_cast<std::size_t>(h);
    const double fraction = h - static_cast<double>(lower);
    // q = 1 lands exactly on the last value, which has no neighbour to read. A whole h also
    // returns its value untouched, so an infinite neighbour cannot turn it into NaN through 0 *
    // infinity.
    if (fraction == 0.0 || lower + 1 >= sorted.size()) {
        return sorted[lower];
    }
    const double a = sorted[lower];
    const double b = sorted[lower + 1];
    // Weighting two equal values could round to something slightly different from both.
    if (a == b) {
        return a;
    }
    // Weighted form rather than a + f * (b - a): b - a can overflow for values of opposite sign.
    return (1.0 - fraction) * a + fraction * b;
}

// Takes its argument by value because it sorts it; Finish moves its vectors in. An empty vector
// gives n = 0 and NaN percentiles. The values must hold no NaN, which would break the ordering
// that the sort relies on.
Percentiles PercentilesOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Percentiles result;
    result.n = static_cast<int>(values.size());
    result.p5 = SortedPercentile(values, 0.05);
    result.p50 = SortedPercentile(values, 0.50);
    result.p95 = SortedPercentile(values, 0.95);
    return result;
}

// Average ranks 1..n of the n values, none of them NaN.
std::vector<double> AverageRanks(std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not values, so that each rank can be written back to where its value stood.
    // For {3, 1, 3} the order is {1, 0, 2}: the 1 gets rank 1, both 3s get 0.5 * (1 + 1 + 3) =
    // 2.5, and the result is {2.5, 1, 2.5}.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return values[a] < values[b]; });
    std::vector<double> ranks(values.size());
    int first = 0;
    while (first < n) {
        int last = first + 1;
        while (last < n && values[order[last]] == values[order[first]]) {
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

// Fits y on x by least squares; y must be as long as x. For x = {1, 2, 3} and y = {2, 4, 6}, sxx =
// 2, sxy = 4 and syy = 8, giving slope 2, intercept 0 and r2 = 16 / 16 = 1.
Degradation Regress(const std::vector<double>& x, const std::vector<double>& y) {
    const Degradation undefined{kNaN, kNaN, kNaN};
    const std::size_t n = x.size();
    if (n == 0) {
        return undefined;
    }
    const auto [xMin, xMax] = std::minmax_element(x.begin(), x.end());
    // Compares the extremes instead of testing sxx for zero: the mean of equal values can be off
    // by a rounding, which would leave a tiny nonzero sxx and a meaningless slope.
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
        // For a constant y the deviations are set to exactly zero, so rounding in meanY cannot
        // leak into the slope: it comes out as 0 and the intercept as meanY.
        const double dy = yConstant ? 0.0 : y[i] - meanY;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    Degradation result;
    result.slope = sxy / sxx;
    result.intercept = meanY - result.slope * meanX;
    // Rounding can push the quotient just above 1, hence the cap. A constant y would give 0 / 0,
    // so it is answered separately.
    result.r2 = yConstant ? kNaN : std::min(1.0, sxy * sxy / (sxx * syy));
    return result;
}

} // namespace

int SettingIndex(const SettingGrid& grid, int window, double level) {
    if (window < grid.minWindow || window > grid.maxWindow) {
        return -1;
    }
    // The first equal level, else the nearest one within a rounding of its decimal.
    int nearest = -1;
    // Serves as both the tolerance and the best gap so far. The comparison below is strict, so a
    // level exactly 1e-12 away does not match, and of two equally near levels the first wins. A
    // NaN level fails both tests and ends as -1.
    double distance = 1e-12;
    for (int j = 0; j < grid.LevelCount(); ++j) {
        const double gap = std::fabs(grid.levels[static_cast<std::size_t>(j)] - level);
        // An exact match ends the search even when an earlier level was already within the
        // tolerance.
        if (gap == 0.0) {
            return grid.IndexOf(window, j);
        }
        if (gap < distance) {
            distance = gap;
            nearest = j;
        }
    }
    return nearest < 0 ? -1 : grid.IndexOf(window, nearest);
}

double Percentile(std::span<const double> values, double q) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values) {
        // NaN has no place in a sort order, so it is dropped here and the percentile is taken over
        // the rest. Infinities stay in.
        if (!std::isnan(v)) {
            sorted.push_back(v);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    return SortedPercentile(sorted, q);
}

double SpearmanCorrelation(std::span<const double> a, std::span<const double> b) {
    const auto isNaN = [](double v) { return std::isnan(v); };
    // Has to come before the ranking, whose sort needs values that can be ordered.
    if (std::any_of(a.begin(), a.end(), isNaN) || std::any_of(b.begin(), b.end(), isNaN)) {
        return kNaN;
    }
    const auto ra = AverageRanks(a);
    const auto rb = AverageRanks(b);
    // Ranks are multiples of 1/2 and so is their mean (n + 1) / 2, so for any grid these sums
    // are exact.
    const std::size_t n = a.size();
    // Sharing ranks among ties leaves their sum unchanged, so this is the mean rank with or
    // without ties.
    const double meanRank = 0.5 * static_cast<double>(n + 1);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double da = ra[k] - meanRank;
        const double db = rb[k] - meanRank;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    // An exact test for zero works because the deviations of a fully tied side are exactly zero.
    // Empty input ends here too.
    if (saa == 0.0 || sbb == 0.0) {
        return kNaN;
    }
    // For a = {1, 2, 3} and b = {1, 3, 2} the rank deviations are {-1, 0, 1} and {-1, 1, 0}, so
    // sab = 1, saa = sbb = 2 and the result is 0.5. The clamp removes any rounding beyond 1 in
    // size.
    return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

// Creates the slots for the whole sample up front, so pairs_ is not resized while threads write to
// different slots. A negative V counts as zero.
CarryOverObserver::CarryOverObserver(const RuleSettings& settings, Criterion criterion, int V)
    : settings_(settings), size_(settings.Size()), criterion_(criterion),
      pairs_(static_cast<std::size_t>(std::max(V, 0))),
      sumBase_(static_cast<std::size_t>(size_), 0.0),
      sumTest_(static_cast<std::size_t>(size_), 0.0),
      drawnBase_(static_cast<std::size_t>(size_), 0.0),
      drawnTest_(static_cast<std::size_t>(size_), 0.0),
      noneBase_(static_cast<std::size_t>(size_), 0), noneTest_(static_cast<std::size_t>(size_), 0) {
}

CarryOverObserver::CarryOverObserver(const SettingGrid& grid, Criterion criterion, int V)
    : CarryOverObserver(TrendSettings(grid), criterion, V) {}

// Both score pointers must be set, as they are dereferenced here; WantsScores returns true to ask
// for them.
void CarryOverObserver::Observe(const PairView& pair) {
    AddPair(pair.index, *pair.baseScores, *pair.testScores, pair.traded, pair.chose,
            pair.baseIncome, pair.baseDrawdown, pair.testIncome, pair.testDrawdown);
}

void CarryOverObserver::AddPair(int index, const GridScores& baseScores,
                                const GridScores& testScores, int traded, bool chose,
                                double baseIncome, double baseDrawdown, double testIncome,
                                double testDrawdown) {
    const int settings = size_;
    if (index < 0 || static_cast<std::size_t>(index) >= pairs_.size()) {
        throw std::invalid_argument("carry-over: a pair outside the sample");
    }
    // The traded index later selects a cell of the test scores and of the choice counts, so it is
    // checked before either is touched.
    if (traded < 0 || traded >= settings) {
        throw std::invalid_argument("carry-over: a pair was traded with a setting off the grid");
    }
    const auto& base = baseScores.score;
    const auto& test = testScores.score;
    if (base.size() != static_cast<std::size_t>(settings) ||
        test.size() != static_cast<std::size_t>(settings)) {
        throw std::invalid_argument("carry-over: a pair's scores do not fit the grid");
    }
    Pair& pair = pairs_[static_cast<std::size_t>(index)];
    pair.traded = traded;
    pair.chose = chose;
    // The -100000 mark for a missing drawdown is finite, so such a pair still counts as used.
    pair.used = AllFinite(base) && AllFinite(test) && std::isfinite(baseIncome) &&
                std::isfinite(baseDrawdown) && std::isfinite(testIncome) &&
                std::isfinite(testDrawdown);
    if (pair.used) {
        pair.rank = RankChosen(test, traded);
        double testSum = 0;
        for (const double v : test) {
            testSum += v;
        }
        // With test scores {1, 2, 6} and setting 2 traded, the premium is 6 - 9 / 3 = 3.
        pair.premium = test[static_cast<std::size_t>(traded)] - testSum / settings;
        pair.rho = SpearmanCorrelation(base, test);
        // Under the income criterion a score equal to the mark would be an ordinary income, so the
        // mark is looked for under the ratio alone.
        if (criterion_ == Criterion::Ratio) {
            const auto none = [](double v) { return v == kNoScore; };
            pair.noDrawdown = std::any_of(base.begin(), base.end(), none) ||
                              std::any_of(test.begin(), test.end(), none);
        }
    }
    // From here on the state is shared between threads: the order counter, the waiting map and the
    // sums.
    std::lock_guard lock(mutex_);
    if (pair.added) {
        throw std::invalid_argument("carry-over: a pair added twice");
    }
    pair.added = true;
    // Floating-point sums depend on the order of the additions, so a pair that arrives early is
    // parked. That makes the result independent of how the threads were timed.
    if (index != nextToSum_) {
        // An unused pair waits as well, with empty vectors, because the summing can move past its
        // index only once it is found here. The scores are copied since the references may not
        // outlive this call.
        waiting_.emplace(index, Waiting{pair.used, pair.used ? base : std::vector<double>{},
                                        pair.used ? test : std::vector<double>{}});
        mostWaiting_ = std::max(mostWaiting_, waiting_.size());
        return;
    }
    AddInOrder(index, pair.used, base, test);
}

void CarryOverObserver::AddInOrder(int index, bool used, const std::vector<double>& base,
                                   const std::vector<double>& test) {
    // Sends each score either to the drawn sum or to the count of marks, so the number of scores
    // in a drawn sum is the pairs used minus that count. An unused pair adds nothing, yet its
    // index is still passed.
    const auto add = [&](bool isUsed, const std::vector<double>& b, const std::vector<double>& t) {
        if (!isUsed) {
            return;
        }
        for (std::size_t k = 0; k < b.size(); ++k) {
            sumBase_[k] += b[k];
            sumTest_[k] += t[k];
        }
        // The same sums without the pairs that had no drawdown at the setting.
        const bool ratio = criterion_ == Criterion::Ratio;
        for (std::size_t k = 0; k < b.size(); ++k) {
            if (ratio && b[k] == kNoScore) {
                ++noneBase_[k];
            } else {
                drawnBase_[k] += b[k];
            }
            if (ratio && t[k] == kNoScore) {
                ++noneTest_[k];
            } else {
                drawnTest_[k] += t[k];
            }
        }
    };
    add(used, base, test);
    nextToSum_ = index + 1;
    // Drains the run of consecutive indices that was waiting. If 1 and 2 are parked when 0
    // arrives, 0 is added, then 1 and 2, and nextToSum_ ends at 3; a parked 4 would stay until 3
    // comes.
    for (auto next = waiting_.find(nextToSum_); next != waiting_.end();
         next = waiting_.find(nextToSum_)) {
        add(next->second.used, next->second.base, next->second.test);
        waiting_.erase(next);
        ++nextToSum_;
    }
}

CarryOver CarryOverObserver::Finish(std::span<const double> baseIncome,
                                    std::span<const double> baseDrawdown,
                                    std::span<const double> testIncome,
                                    std::span<const double> testDrawdown) {
    const std::size_t V = pairs_.size();
    if (baseIncome.size() != V || baseDrawdown.size() != V || testIncome.size() != V ||
        testDrawdown.size() != V) {
        throw std::invalid_argument("carry-over: the per-pair inputs differ in length");
    }
    // Once every index has been added, the waiting map has drained as well, so the sums below are
    // complete.
    for (const Pair& pair : pairs_) {
        if (!pair.added) {
            throw std::invalid_argument("carry-over: a pair of the sample was not added");
        }
    }

    CarryOver result;
    result.settings = settings_;
    result.criterion = criterion_;
    result.choiceCounts = SettingTable<int>(settings_);
    result.meanBase = SettingTable<double>(settings_);
    result.meanTest = SettingTable<double>(settings_);
    result.noDrawdownBase = SettingTable<int>(settings_);
    result.noDrawdownTest = SettingTable<int>(settings_);
    result.drawdownMeanBase = SettingTable<double>(settings_);
    result.drawdownMeanTest = SettingTable<double>(settings_);
    const int settings = size_;
    std::vector<double> xBaseIncome, xBaseDrawdown, xBaseRatio;
    std::vector<double> xTestIncome, xTestDrawdown, xTestRatio;
    std::vector<ChosenRank> ranks;
    // Entries of excluded pairs are skipped in the loop and keep this NaN.
    result.logits.assign(V, kNaN);
    int losses = 0;
    double premiumSum = 0, correlationSum = 0;

    // In pair order, as the sums were added.
    for (std::size_t i = 0; i < V; ++i) {
        const Pair& pair = pairs_[i];
        // Counted before the check for unused pairs, so these two tallies cover the whole sample
        // while the figures further down do not.
        ++result.choiceCounts[pair.traded];
        if (!pair.chose) {
            ++result.noChoice;
        }
        if (!pair.used) {
            ++result.excluded;
            continue;
        }
        ++result.pairs;
        if (pair.noDrawdown) {
            ++result.noDrawdownPairs;
        }
        ranks.push_back(pair.rank);
        result.logits[i] = pair.rank.logit;
        premiumSum += pair.premium;
        // One NaN would spoil the whole sum, so undefined correlations are skipped and the mean
        // has its own divisor.
        if (!std::isnan(pair.rho)) {
            correlationSum += pair.rho;
            ++result.rankCorrelationPairs;
        }
        if (testIncome[i] < 0) {
            ++losses;
        }
        xBaseIncome.push_back(baseIncome[i]);
        xBaseDrawdown.push_back(baseDrawdown[i]);
        xTestIncome.push_back(testIncome[i]);
        xTestDrawdown.push_back(testDrawdown[i]);
        // A drawdown at or near zero would blow up the quotient. Each side is filtered on its own,
        // so the two ratio series can differ in length from each other and from the incomes.
        if (baseDrawdown[i] > kRatioThreshold) {
            xBaseRatio.push_back(baseIncome[i] / baseDrawdown[i]);
        }
        if (testDrawdown[i] > kRatioThreshold) {
            xTestRatio.push_back(testIncome[i] / testDrawdown[i]);
        }
    }

    const double n = result.pairs;
    const auto meanOf = [](double sum, double count) { return count > 0 ? sum / count : kNaN; };
    result.measured = SummarizeRanks(ranks, settings);
    result.pbo = result.measured.pbo;
    result.premium = meanOf(premiumSum, n);
    result.rankCorrelation = meanOf(correlationSum, result.rankCorrelationPairs);
    result.lossProbability = meanOf(losses, n);
    for (int k = 0; k < settings; ++k) {
        // The divisor fits because AddInOrder skipped the same unused pairs that this loop left
        // out of n.
        result.meanBase[k] = meanOf(sumBase_[k], n);
        result.meanTest[k] = meanOf(sumTest_[k], n);
        const int noneBase = noneBase_[static_cast<std::size_t>(k)];
        const int noneTest = noneTest_[static_cast<std::size_t>(k)];
        result.noDrawdownBase[k] = noneBase;
        result.noDrawdownTest[k] = noneTest;
        // Without marks the plain mean is reused, which keeps the two tables identical there. With
        // 10 pairs and 4 marks the drawn sum is divided by 6; with 10 marks the divisor is 0 and
        // the cell is NaN.
        result.drawdownMeanBase[k] =
            noneBase == 0 ? result.meanBase[k]
                          : meanOf(drawnBase_[static_cast<std::size_t>(k)], n - noneBase);
        result.drawdownMeanTest[k] =
            noneTest == 0 ? result.meanTest[k]
                          : meanOf(drawnTest_[static_cast<std::size_t>(k)], n - noneTest);
    }
    const double baseSum = std::accumulate(xBaseIncome.begin(), xBaseIncome.end(), 0.0);
    const double testSum = std::accumulate(xTestIncome.begin(), xTestIncome.end(), 0.0);
    result.meanBaseIncome = meanOf(baseSum, n);
    result.meanTestIncome = meanOf(testSum, n);
    result.optimism = result.meanBaseIncome - result.meanTestIncome;
    // Must run before the income vectors are moved into PercentilesOf below, which also reorders
    // them and would break the pairing of base with test.
    result.degradation = Regress(xBaseIncome, xTestIncome);
    result.base = {PercentilesOf(std::move(xBaseIncome)), PercentilesOf(std::move(xBaseDrawdown)),
                   PercentilesOf(std::move(xBaseRatio))};
    result.test = {PercentilesOf(std::move(xTestIncome)), PercentilesOf(std::move(xTestDrawdown)),
                   PercentilesOf(std::move(xTestRatio))};
    return result;
}

CarryOver ComputeCarryOver(std::span<const GridScores> baseScores,
                           std::span<const GridScores> testScores, std::span<const int> traded,
                           std::span<const double> baseIncome, std::span<const double> baseDrawdown,
                           std::span<const double> testIncome, std::span<const double> testDrawdown,
                           Criterion criterion, const RuleSettings& settings) {
    const std::size_t V = baseScores.size();
    if (testScores.size() != V || traded.size() != V || baseIncome.size() != V ||
        baseDrawdown.size() != V || testIncome.size() != V || testDrawdown.size() != V) {
        throw std::invalid_argument("carry-over: the per-pair inputs differ in length");
    }
    CarryOverObserver observer(settings, criterion, static_cast<int>(V));
    for (std::size_t i = 0; i < V; ++i) {
        // Indices arrive in ascending order, so no pair has to wait or be copied. Whether the
        // search chose a setting is worked out again from the base scores, since the traded index
        // alone does not tell a chosen setting from a carried-over one.
        observer.AddPair(static_cast<int>(i), baseScores[i], testScores[i], traded[i],
                         ChooseSetting(baseScores[i]) >= 0, baseIncome[i], baseDrawdown[i],
                         testIncome[i], testDrawdown[i]);
    }
    return observer.Finish(baseIncome, baseDrawdown, testIncome, testDrawdown);
}

CarryOver ComputeCarryOver(std::span<const GridScores> baseScores,
                           std::span<const GridScores> testScores, std::span<const int> windows,
                           std::span<const double> levels, std::span<const double> baseIncome,
                           std::span<const double> baseDrawdown, std::span<const double> testIncome,
                           std::span<const double> testDrawdown, Criterion criterion,
                           const SettingGrid& grid) {
    const std::size_t V = baseScores.size();
    if (testScores.size() != V || windows.size() != V || levels.size() != V ||
        baseIncome.size() != V || baseDrawdown.size() != V || testIncome.size() != V ||
        testDrawdown.size() != V) {
        throw std::invalid_argument("carry-over: the per-pair inputs differ in length");
    }
    std::vector<int> traded(V);
    for (std::size_t i = 0; i < V; ++i) {
        // Translates each window and level to an index from grid.IndexOf, which is then read
        // against TrendSettings(grid); the two must number the settings alike.
        traded[i] = SettingIndex(grid, windows[i], levels[i]);
        if (traded[i] < 0) {
            throw std::invalid_argument(
                "carry-over: a pair was traded with a setting off the grid");
        }
    }
    return ComputeCarryOver(baseScores, testScores, traded, baseIncome, baseDrawdown, testIncome,
                            testDrawdown, criterion, TrendSettings(grid));
}

} // namespace zorvane

#include "study/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvane {

void MeanVar(double* mean, double* variance, const double* values, int n) {
    *mean = 0;
    *variance = 0;
    if (n <= 0) {
        // The reciprocal of a zero count times a zero sum: not a number.
        *mean = std::numeric_limits<double>::quiet_NaN();
        *variance = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    double sum = 0;
    double sumOfSquares = 0;
    for (int i = 0; i < n; ++i) {
        sum += values[i];
        sumOfSquares += values[i] * values[i];
    }
    const double r = 1.0 / n;
    *mean = r * sum;
    *variance = r * sumOfSquares - *mean * *mean;
}

namespace {

// The bin of q, decided on the double so that a NaN (a zero range), a negative or a huge q is
// never converted to an int out of range.
int BinOf(double q, int bins) {
    if (!(q >= 0)) {
        return 0;
    }
    if (q >= bins) {
        return bins - 1;
    }
    return static_cast<int>(std::floor(q));
}

} // namespace

void MinMaxHist(double* largest, double* smallest, const double* values, int n, int* counts,
                int bins) {
    double low = 1000000;
    double high = -1000000;
    for (int i = 0; i < n; ++i) {
        if (values[i] < low) {
            low = values[i];
        }
        if (values[i] > high) {
            high = values[i];
        }
    }
    *largest = high;
    *smallest = low;
    if (bins <= 0) {
        return; // no valid bin to count in
    }
    std::fill(counts, counts + bins, 0);
    for (int i = 0; i < n; ++i) {
        const double q = ((values[i] - low) * bins) / (high - low);
        ++counts[BinOf(q, bins)];
    }
}

int BuildRatios(const double* income, const double* drawdown, int V, double* ratio) {
    int R = 0;
    for (int i = 0; i < V; ++i) {
        if (drawdown[i] > kRatioThreshold) {
            ratio[R] = income[i] / drawdown[i];
            ++R;
        }
    }
    return R;
}

namespace {

// One side, in the fixed order of calls: income, drawdown, then the ratio series built into the
// caller's buffer.
void SummarizeSide(const double* income, const double* drawdown, int V, int B,
                   std::vector<double>& ratio, SideSummary& side) {
    const std::size_t bins = B > 0 ? static_cast<std::size_t>(B) : 0;
    for (QuantityStats SideSummary::*quantity : kQuantities) {
        (side.*quantity).counts.assign(bins, 0);
    }
    MeanVar(&side.income.mean, &side.income.variance, income, V);
    MeanVar(&side.drawdown.mean, &side.drawdown.variance, drawdown, V);
    MinMaxHist(&side.income.max, &side.income.min, income, V, side.income.counts.data(), B);
    MinMaxHist(&side.drawdown.max, &side.drawdown.min, drawdown, V, side.drawdown.counts.data(), B);
    const int R = BuildRatios(income, drawdown, V, ratio.data());
    side.ratioCount = R;
    MeanVar(&side.ratio.mean, &side.ratio.variance, ratio.data(), R);
    MinMaxHist(&side.ratio.max, &side.ratio.min, ratio.data(), R, side.ratio.counts.data(), B);
}

} // namespace

void SummarizeSample(const double* baseIncome, const double* baseDrawdown, const double* testIncome,
                     const double* testDrawdown, int V, int B, SampleSummary& out) {
    std::vector<double> ratio(V > 0 ? static_cast<std::size_t>(V) : 0);
    SummarizeSide(baseIncome, baseDrawdown, V, B, ratio, out.base);
    SummarizeSide(testIncome, testDrawdown, V, B, ratio, out.test);
}

} // namespace zorvane

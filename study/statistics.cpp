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

void SummarizeSample(const double* baseIncome, const double* baseDrawdown, const double* testIncome,
                     const double* testDrawdown, int V, int B, SampleSummary& out) {
    MeanVar(&out.m_pBaseMean[0], &out.m_pBaseVar[0], baseIncome, V);
    MeanVar(&out.m_pBaseMean[1], &out.m_pBaseVar[1], baseDrawdown, V);
    MeanVar(&out.m_pTestMean[0], &out.m_pTestVar[0], testIncome, V);
    MeanVar(&out.m_pTestMean[1], &out.m_pTestVar[1], testDrawdown, V);

    const std::size_t bins = B > 0 ? static_cast<std::size_t>(B) : 0;
    for (std::vector<int>* counts :
         {&out.m_pBaseIncomeHist, &out.m_pBaseDrawdownHist, &out.m_pBaseRatioHist,
          &out.m_pTestIncomeHist, &out.m_pTestDrawdownHist, &out.m_pTestRatioHist}) {
        counts->assign(bins, 0);
    }

    std::vector<double> ratio(V > 0 ? static_cast<std::size_t>(V) : 0);

    MinMaxHist(&out.m_dBaseIncomeMax, &out.m_dBaseIncomeMin, baseIncome, V,
               out.m_pBaseIncomeHist.data(), B);
    MinMaxHist(&out.m_dBaseDrawdownMax, &out.m_dBaseDrawdownMin, baseDrawdown, V,
               out.m_pBaseDrawdownHist.data(), B);
    int R = BuildRatios(baseIncome, baseDrawdown, V, ratio.data());
    out.m_nBaseRatioCount = R;
    MeanVar(&out.m_pBaseMean[2], &out.m_pBaseVar[2], ratio.data(), R);
    MinMaxHist(&out.m_dBaseRatioMax, &out.m_dBaseRatioMin, ratio.data(), R,
               out.m_pBaseRatioHist.data(), B);

    MinMaxHist(&out.m_dTestIncomeMax, &out.m_dTestIncomeMin, testIncome, V,
               out.m_pTestIncomeHist.data(), B);
    MinMaxHist(&out.m_dTestDrawdownMax, &out.m_dTestDrawdownMin, testDrawdown, V,
               out.m_pTestDrawdownHist.data(), B);
    R = BuildRatios(testIncome, testDrawdown, V, ratio.data());
    out.m_nTestRatioCount = R;
    MeanVar(&out.m_pTestMean[2], &out.m_pTestVar[2], ratio.data(), R);
    MinMaxHist(&out.m_dTestRatioMax, &out.m_dTestRatioMin, ratio.data(), R,
               out.m_pTestRatioHist.data(), B);
}

} // namespace zorvane

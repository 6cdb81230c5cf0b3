// Sample statistics: mean, population variance, extremes and histogram bins of income, drawdown
// and income/drawdown ratio for the base and the test side.
#pragma once

#include <array>
#include <vector>

namespace zorvane {

inline constexpr double kRatioThreshold = 1e-7;

/// Mean and population variance; with n = 0 both are not numbers.
void MeanVar(double* mean, double* variance, const double* values, int n);

/// Extremes from the fixed starts +-1000000 and the counts of `bins` equal bins.
void MinMaxHist(double* largest, double* smallest, const double* values, int n, int* counts,
                int bins);

/// Entries of ratio[] for pairs whose drawdown exceeds 1e-7; returns R.
int BuildRatios(const double* income, const double* drawdown, int V, double* ratio);

/// What the histogram mode shows. Member names are the document's; index 0 income,
/// 1 drawdown, 2 ratio in the mean and variance arrays.
struct SampleSummary {
    std::vector<int> m_pBaseIncomeHist, m_pBaseDrawdownHist, m_pBaseRatioHist;
    double m_dBaseIncomeMax = 0, m_dBaseIncomeMin = 0;
    double m_dBaseDrawdownMax = 0, m_dBaseDrawdownMin = 0;
    double m_dBaseRatioMax = 0, m_dBaseRatioMin = 0;
    std::vector<int> m_pTestIncomeHist, m_pTestRatioHist, m_pTestDrawdownHist;
    double m_dTestIncomeMax = 0, m_dTestIncomeMin = 0;
    double m_dTestDrawdownMax = 0, m_dTestDrawdownMin = 0;
    double m_dTestRatioMax = 0, m_dTestRatioMin = 0;
    std::array<double, 3> m_pBaseMean{}, m_pBaseVar{}, m_pTestMean{}, m_pTestVar{};
    int m_nBaseRatioCount = 0, m_nTestRatioCount = 0;  // R of each side
};

/// The summary of the four sample series of V values into B bins, in the fixed order of calls.
void SummarizeSample(const double* baseIncome, const double* baseDrawdown,
                     const double* testIncome, const double* testDrawdown, int V, int B,
                     SampleSummary& out);

}  // namespace zorvane

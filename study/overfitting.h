// Over-fitting measured on the test series: where the chosen setting lands among the test scores
// of all settings.
//
// For K scores and a chosen one, r is its average rank (1 the lowest, ties share the mean of
// their ranks), w = r / (K + 1) its relative rank and L = ln(w / (1 - w)) its logit. L <= 0 means
// the chosen setting did no better than the middle of the field; pbo is the share of pairs with
// L <= 0. The same rank is what the CSCV estimate computes on the held-out half of each way.
#pragma once

#include <span>
#include <vector>

namespace zorvane {

/// Where one chosen score lands among K scores.
struct ChosenRank {
    double rank = 0;     // average rank r, 1 .. K
    double relative = 0; // w = r / (K + 1)
    double logit = 0;    // L = ln(w / (1 - w))
    bool tied = false;   // another score equals the chosen one
};

/// The rank of scores[index] among all scores; the scores are finite.
ChosenRank RankChosen(std::span<const double> scores, int index);

/// True when the chosen score ranks no higher than the middle, L <= 0, counted exactly: twice
/// the scores below it plus the ones equal to it (itself included) is at most K.
bool AtOrBelowMiddle(int below, int equal, int settings);

/// The pbo of a choice made at random among K settings whose test scores are distinct:
/// floor((K + 1) / 2) / K (0.6 at K = 5, 0.5 for every even K). By AtOrBelowMiddle the ranks
/// 1 .. floor((K + 1) / 2) count, the middle one of an odd K included; NaN for K < 1.
double NullPbo(int settings);

/// Counts of logits in bins of equal width; bin b holds low + b * width <= L < low + (b + 1) *
/// width, the last bin also its upper edge.
struct LogitHistogram {
    double low = 0;
    double width = 0.5;
    std::vector<int> counts;
};

/// The measured over-fitting of a sample.
struct MeasuredOverfitting {
    int pairs = 0;                    // pairs with a rank
    double pbo = 0;                   // share with L <= 0
    double tied = 0;                  // share whose chosen test score ties with another setting's
    double q25 = 0, q50 = 0, q75 = 0; // quartiles of L
    LogitHistogram histogram;
};

/// Bins of width 0.5 symmetric about 0, wide enough for every logit of K settings
/// (|L| <= ln K).
LogitHistogram EmptyLogitHistogram(int settings);

/// Summary of the pairs' ranks among K settings; NaN figures when there are none.
MeasuredOverfitting SummarizeRanks(std::span<const ChosenRank> ranks, int settings);

} // namespace zorvane

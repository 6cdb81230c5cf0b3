/*
 * Ranks a chosen score among all settings' scores and condenses many such ranks into shares,
 * quartiles and a histogram of logits. RankChosen makes one ChosenRank per call, and
 * SummarizeRanks takes a span of them with the number of settings, which fixes the histogram's
 * range through EmptyLogitHistogram. Nothing is kept between calls.
 */
#include "study/overfitting.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "study/carry_over.h"

namespace zorvane {

// The chosen score counts itself in `equal`. For scores 1, 2, 2, 3 and index 1, below = 1 and
// equal = 2, so the rank is 2.5, w = 2.5 / 5 = 0.5 and the logit is 0. Dividing by K + 1 keeps w
// strictly between 0 and 1, so the logit stays finite.
ChosenRank RankChosen(std::span<const double> scores, int index) {
    assert(index >= 0 && static_cast<std::size_t>(index) < scores.size());
    const double chosen = scores[static_cast<std::size_t>(index)];
    int below = 0;
    int equal = 0;
    for (double s : scores) {
        below += s < chosen ? 1 : 0;
        equal += s == chosen ? 1 : 0;
    }
    ChosenRank result;
    // The equal scores hold ranks below + 1 .. below + equal; their mean.
    result.rank = below + 0.5 * (equal + 1);
    result.relative = result.rank / static_cast<double>(scores.size() + 1);
    result.logit = std::log(result.relative / (1.0 - result.relative));
    result.tied = equal > 1;
    return result;
}

bool AtOrBelowMiddle(int below, int equal, int settings) {
    // w <= 1/2 exactly when 2 r <= K + 1, with 2 r = 2 below + equal + 1.
    return 2 * below + equal <= settings;
}

double NullPbo(int settings) {
    if (settings < 1) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>((settings + 1) / 2) / static_cast<double>(settings);
}

LogitHistogram EmptyLogitHistogram(int settings) {
    LogitHistogram histogram;
    // Rounds ln K up to a multiple of 0.5 so that bin edges fall on 0. For K = 5, 2 ln 5 = 3.22
    // rounds up to 4, the reach is 2, and 4 * 2 = 8 bins of width 0.5 cover -2 to 2. The floor of
    // 2 settings keeps K = 1 from giving no bins.
    const double reach = std::ceil(2.0 * std::log(std::max(settings, 2))) / 2.0;
    histogram.low = -reach;
    histogram.counts.assign(static_cast<std::size_t>(std::lround(4.0 * reach)), 0);
    return histogram;
}

MeasuredOverfitting SummarizeRanks(std::span<const ChosenRank> ranks, int settings) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    MeasuredOverfitting result;
    result.histogram = EmptyLogitHistogram(settings);
    result.pairs = static_cast<int>(ranks.size());
    if (ranks.empty()) {
        result.pbo = result.tied = result.q25 = result.q50 = result.q75 = kNaN;
        return result;
    }
    std::vector<double> logits;
    logits.reserve(ranks.size());
    int atOrBelow = 0;
    int tied = 0;
    const int bins = static_cast<int>(result.histogram.counts.size());
    for (const ChosenRank& r : ranks) {
        atOrBelow += r.logit <= 0 ? 1 : 0;
        tied += r.tied ? 1 : 0;
        logits.push_back(r.logit);
        const double position = (r.logit - result.histogram.low) / result.histogram.width;
        // With K = 5 the top logit 1.61 gives position 7.2 and bin 7. The clamp puts a logit on
        // the upper edge into the last bin and keeps the index in range.
        const int bin = std::clamp(static_cast<int>(std::floor(position)), 0, bins - 1);
        ++result.histogram.counts[static_cast<std::size_t>(bin)];
    }
    const double n = static_cast<double>(ranks.size());
    result.pbo = atOrBelow / n;
    result.tied = tied / n;
    result.q25 = Percentile(logits, 0.25);
    result.q50 = Percentile(logits, 0.50);
    result.q75 = Percentile(logits, 0.75);
    return result;
}

} // namespace zorvane

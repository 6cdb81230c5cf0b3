// The whole pictures of the three display modes, shared by the window and the batch tool so that
// both draw the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "render/surface.h"
#include "study/carry_over.h"
#include "study/statistics.h"

namespace zorvane {

/// The five texts written after the single-run chart, in the selected font: the side on show,
/// the criterion, "Parameters Strategy:", the level and the window of the setting.
void DrawRowAnnotations(Surface& surface, Side show, Criterion criterion, double pLevel,
                        int window);

/// The histogram mode: the table, then each title just before its panel (income, drawdown,
/// ratio) for the side `show`, with B bins. No background fill.
void DrawHistPage(Surface& surface, const SampleSummary& summary, Side show, int B);

/// The seed a page's results were drawn from, a small line under its annotations: "seed 12345"
/// at (450, 120) on the single-run page, under the table at (20, 310) on the histogram page.
void DrawRowSeed(Surface& surface, std::int64_t seed);
void DrawHistSeed(Surface& surface, std::int64_t seed);
/// On the carry-over page, at (20, y): y is where DrawCarryOverPage ended.
void DrawCarrySeed(Surface& surface, int y, std::int64_t seed);

/// The estimators of the base series beside the over-fitting measured on the test series, as
/// the carry-over page shows them.
struct PageEstimates {
    int blocks = 0, ways = 0;
    int pairs = 0;                                  // pairs with an estimate and a measured rank
    double estimated = 0;                           // mean CSCV estimate
    double measured = 0;                            // share measured over-fitted
    double bias = 0;                                // estimated - measured
    int tooShort = 0, outOfRange = 0, noChoice = 0; // pairs without an estimate, by reason
    int dsrPairs = 0;                               // pairs with a deflated Sharpe ratio
    double meanDsr = 0;
    struct Group {
        std::string label; // "0.9-0.95"
        int pairs = 0;
        double gain = 0;  // share earning more than 0 on the test series
        double above = 0; // share with L > 0
    };
    std::vector<Group> groups; // by deflated Sharpe ratio
};

/// The carry-over mode: both surfaces of mean score per setting with the choice counts, in the
/// page layout of the batch tool's heatmap drawing, under a heading naming the criterion and
/// `details` ("2006 pairs, length 1050, seed 1"), and the measured figures below them.
/// With `estimates`, the CSCV estimate, the deflated Sharpe ratio and its calibration follow.
/// Returns the y below its last line.
int DrawCarryOverPage(Surface& surface, const CarryOver& carryOver, const std::string& details,
                      const PageEstimates* estimates = nullptr);

/// The lines of figures under the carry-over page's surfaces.
std::vector<std::string> CarryOverPageFigures(const CarryOver& carryOver);
/// The estimators' lines: estimated beside measured (when some pairs have no estimate, how many
/// for each reason, in the batch tool's words), and the deflated Sharpe ratio.
std::vector<std::string> EstimatePageFigures(const PageEstimates& estimates);

} // namespace zorvane

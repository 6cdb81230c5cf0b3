// The matrix estimate's picture on the 800 by 800 area, four panels: the histogram of the ways'
// logits L; the chosen column's held-out score against its in-sample score with the
// least-squares line; the two distribution functions of the dominance test (the chosen column's
// held-out scores and all columns' pooled); and how often each column was chosen (the 20 most
// chosen).
#pragma once

#include <string>
#include <vector>

#include "render/surface.h"

namespace zorvane {

struct MatrixPlotData {
    std::string title;    // "Over-fitting of 20 strategies: PBO 0.41"
    std::string subtitle; // file, metric, blocks
    double histogramLow = 0, histogramWidth = 0.5;
    std::vector<int> histogram;
    std::vector<double> inSample, heldOut; // per way with a choice
    double slope = 0, intercept = 0, r2 = 0;
    std::vector<double> chosenQuantiles, pooledQuantiles; // at levels 0, 0.01, .., 1
    std::vector<std::string> chosenNames;                 // most chosen first
    std::vector<int> chosenCounts;
    int ways = 0;
};

/// At most this many ways are drawn as dots in the scatter (evenly picked).
inline constexpr std::size_t kMatrixDotLimit = 3000;

void DrawMatrixPlot(Surface& surface, const MatrixPlotData& data);

} // namespace zorvane

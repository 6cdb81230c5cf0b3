// The two pictures of the golden-image tests: a single run and a histogram page, from fixed
// data that needs no random numbers.
#pragma once

#include <cmath>
#include <vector>

#include "render/charts.h"
#include "render/pages.h"

namespace zorvane::testing_pictures {

/// A run of 100 points: a wave on a rising then falling trend, a few trades, window 5.
inline void RowPicture(Surface& surface) {
    const int N = 100;
    std::vector<double> noise(N + 1), trend(N + 1);
    std::vector<int> signal(N + 1, 0);
    for (int i = 0; i <= N; ++i) {
        noise[static_cast<std::size_t>(i)] = 0.6 * std::sin(i * 0.31) + 0.25 * std::sin(i * 1.7);
        trend[static_cast<std::size_t>(i)] = i < 60 ? 0.05 * i : 3.0 - 0.04 * (i - 60);
    }
    for (int entry : {3, 30, 70}) {
        signal[static_cast<std::size_t>(entry)] = 1;
    }
    for (int exit : {20, 52, 94}) {
        signal[static_cast<std::size_t>(exit)] = -1;
    }
    DrawRow(surface, noise.data(), trend.data(), N, 10.3, signal.data(), 5);
    DrawRowAnnotations(surface, Side::Base, Criterion::Income, 0.029375, 5);
}

/// A test-side page of 10 bins; its ratio mean and variance are not numbers.
inline void HistPicture(Surface& surface) {
    SampleSummary s;
    s.test.income.counts = {1, 3, 7, 12, 18, 14, 9, 4, 2, 1};
    s.test.drawdown.counts = {20, 16, 12, 9, 6, 4, 2, 1, 0, 1};
    s.test.ratio.counts = std::vector<int>(10, 0);
    s.test.income.min = -12.5;
    s.test.income.max = 17.25;
    s.test.drawdown.min = 0;
    s.test.drawdown.max = 9.5;
    s.test.ratio.min = 1000000;
    s.test.ratio.max = -1000000;
    s.test.income.mean = 1.75;
    s.test.drawdown.mean = 2.5;
    s.test.ratio.mean = std::nan("");
    s.test.income.variance = 30.25;
    s.test.drawdown.variance = 4.75;
    s.test.ratio.variance = std::nan("");
    DrawHistPage(surface, s, Side::Test, 10);
}

} // namespace zorvane::testing_pictures

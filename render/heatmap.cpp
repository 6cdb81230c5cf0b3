#include "render/heatmap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace zorvane {

HeatmapData MakeHeatmapData(const CarryOver& carryOver, const std::string& details) {
    HeatmapData data;
    const bool ratio = carryOver.criterion == 1;
    data.title =
        ratio ? "Mean income per unit of drawdown of each setting" : "Mean income of each setting";
    data.subtitle = std::string("Criterion: ") +
                    (ratio ? "income / drawdown (-100000 for no drawdown)" : "income") +
                    (details.empty() ? "" : "   \xC2\xB7   " + details) +
                    "   \xC2\xB7   cell numbers: times the setting was chosen (blank: never)";
    data.scaleLabel = ratio ? "mean income / drawdown" : "mean income";
    data.base = carryOver.meanBase;
    data.test = carryOver.meanTest;
    data.counts = carryOver.choiceCounts;
    const auto figure = [](double value, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::isnan(value) ? std::string("n/a") : std::string(text);
    };
    const char* dot = "   \xC2\xB7   ";
    data.footnote = "Chosen settings: mean income " + figure(carryOver.meanBaseIncome, 2) +
                    " on the base series, " + figure(carryOver.meanTestIncome, 2) +
                    " on the test series" + dot + "pbo " + figure(carryOver.pbo, 3) + dot +
                    "premium " + figure(carryOver.premium, 3) + dot + "rank correlation " +
                    figure(carryOver.rankCorrelation, 3);
    return data;
}

ColourScale MakeColourScale(const HeatmapData& data) {
    double largest = 0;
    for (const auto* table : {&data.base, &data.test}) {
        for (const auto& row : *table) {
            for (double v : row) {
                if (std::isfinite(v)) {
                    largest = std::max(largest, std::fabs(v));
                }
            }
        }
    }
    ColourScale scale;
    if (largest > 0 && largest <= 1e300) { // beyond, ten times a power could overflow
        const double power = std::pow(10.0, std::floor(std::log10(largest)));
        scale.limit = 10 * power;
        for (double step : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
            if (step * power >= largest) {
                scale.limit = step * power;
                break;
            }
        }
    }
    for (int k = -2; k <= 2; ++k) {
        scale.ticks.push_back(scale.limit * k / 2);
    }
    return scale;
}

Rgb DivergingColour(double value, double limit) {
    // Red through near-white to blue, eleven steps of a perceptually even diverging palette.
    static constexpr std::array<Rgb, 11> kPalette = {{{103, 0, 31},
                                                      {178, 24, 43},
                                                      {214, 96, 77},
                                                      {244, 165, 130},
                                                      {253, 219, 199},
                                                      {247, 247, 247},
                                                      {209, 229, 240},
                                                      {146, 197, 222},
                                                      {67, 147, 195},
                                                      {33, 102, 172},
                                                      {5, 48, 97}}};
    if (std::isnan(value) || !(limit > 0)) {
        return {200, 200, 200};
    }
    const double t = std::clamp(value / limit, -1.0, 1.0); // NaN cannot reach here
    const double position = (t + 1) * 0.5 * (kPalette.size() - 1);
    const int lower = std::min(static_cast<int>(position), static_cast<int>(kPalette.size()) - 2);
    const double f = position - lower;
    const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
    };
    const Rgb& a = kPalette[lower];
    const Rgb& b = kPalette[lower + 1];
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::string LevelLabel(int j) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", GridLevel(j));
    return text;
}

std::string TickLabel(double value, double step) {
    int decimals = 0;
    const double magnitude = std::fabs(step);
    while (decimals < 6 && std::isfinite(magnitude) && magnitude > 0) {
        const double scaled = magnitude * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) {
            break;
        }
        ++decimals;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
    return text;
}

std::optional<HeatmapFormat> HeatmapFormatOf(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "png") {
        return HeatmapFormat::Png;
    }
    if (extension == "svg") {
        return HeatmapFormat::Svg;
    }
    return std::nullopt;
}

} // namespace zorvane

/*
 * Provides a small breakout rule and a geometric random walk, each written against the study's
 * extension interfaces and registered by a constant at the end when the program's static objects
 * are built. The rule turns a setting's index into a look-back and a margin, then marks entries
 * and exits over a sliding window of prices. The model hands out a maker that holds its scale,
 * length and start price, and fills a series from either a classic stream or counter draws.
 */
#include "tests/extensions/toy_extensions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/counter.h"
#include "core/number_text.h"
#include "core/random.h"
#include "core/signal.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/study.h"

namespace zorvane::toy {
namespace {

// Enters when the last price breaks above the highest of the `lookback` before it by more than
// the margin, leaves when it falls below their lowest. Two axes: lookback 2..4, margin 0 or 1%.
class BreakoutRule : public Rule {
public:
    std::string_view Name() const override { return kRuleName; }
    std::string_view Help() const override {
        return "enter on a break above the recent high, leave on a break below the recent low";
    }
    // Measured against the longest look-back, because one length serves the whole grid: 5 steps
    // leave one for look-back 4, while 4 steps leave none and are refused.
    std::string Problem(const StudySetup& setup) const override {
        return setup.sim.m_nLength - kLongest >= 1 ? "" : "length: at least 5 for this rule";
    }
    RuleSettings Settings(const StudySetup&) const override {
        RuleSettings settings;
        settings.axes.push_back({"lookback", "Lookback", {"2", "3", "4"}});
        settings.axes.push_back({"margin", "Margin", {"0", "0.01"}});
        return settings;
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const RuleSettings settings = Settings(setup);
        // The index picks a position on each axis, and 2 + position matches the labels 2, 3, 4
        // only while these stay consecutive. The margins are likewise repeated by hand from
        // Settings, so both places must change together.
        const int m = 2 + settings.ValueIndex(index, 0);
        const double margin = settings.ValueIndex(index, 1) == 0 ? 0.0 : 0.01;
        const int L = N - m;
        for (int i = 0; i + 1 < L; ++i) {
            const double* window = prices + i;
            const double high = *std::max_element(window, window + m);
            const double low = *std::min_element(window, window + m);
            const double last = prices[i + m];
            // The margin applies to entries only. After 10 and 12, a price of 12.1 enters at
            // margin 0 but not at 0.01, where it must pass 12.12.
            signals[i] = last > high * (1.0 + margin) ? 1 : (last < low ? -1 : 0);
        }
        PositionPass(signals, L);
        return m;
    }

private:
    static constexpr int kLongest = 4;
};

// A geometric random walk: each step multiplies the price by exp(noise / 10 * z), z a normal
// deviate of the stream (classic) or of the counter's noise component.
class GeometricMaker : public SeriesMaker {
public:
    GeometricMaker(double noise, int N, double startPrice)
        : scale_(noise / 10.0), N_(N), start_(startPrice) {}

    void Generate(const SeriesSource& source, double* prices) override {
        prices[0] = start_;
        if (source.stream != nullptr) {
            // Takes exactly one draw a step. Skip relies on this when it advances the stream by N,
            // so a change here needs the same change there.
            for (int i = 1; i <= N_; ++i) {
                prices[i] = prices[i - 1] * std::exp(scale_ * NormalInv((*source.stream)()));
            }
            return;
        }
        CounterStream draws(source.seed, source.pair, source.side, kNoiseComponent);
        for (int i = 1; i <= N_; ++i) {
            prices[i] = prices[i - 1] * std::exp(scale_ * AccurateNormalInv(draws()));
        }
    }
    // N draws a series, whatever they are.
    void Skip(Generator& stream, int N) override { stream.advance(static_cast<std::uint64_t>(N)); }

private:
    double scale_;
    int N_;
    double start_;
};

class GeometricModel : public PriceModel {
public:
    std::string_view Name() const override { return kModelName; }
    std::string_view Help() const override { return "a geometric random walk"; }
    std::vector<const FieldEntry*> Fields() const override {
        return {&FieldOf(&SimParams::m_dNoise)};
    }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return std::make_unique<GeometricMaker>(setup.sim.m_dNoise, setup.sim.m_nLength,
                                                startPrice);
    }
};

const RegisterRule kBreakout{std::make_unique<BreakoutRule>()};
const RegisterPriceModel kGeometric{std::make_unique<GeometricModel>()};

} // namespace
} // namespace zorvane::toy

// The additive process on the logarithm of the price: x[i] = (ln start + noise[i]) + trend[i]
// with the noise and the trend slopes read in log units, price[i] = exp(x[i]); never cut.
#include <cmath>
#include <memory>
#include <vector>

#include "study/models/builtin.h"
#include "study/models/process.h"

namespace zorvane::models {

namespace {

// Fills prices[0 .. N], so each array needs N + 1 values. The sum keeps the grouping
// GenerateLiteral uses: floating-point addition is not associative, and regrouping could change
// the last bits. With start 100, noise 0.01 and trend 0 the price is 100 e^0.01, about 101.005.
void Exponentiate(const double* noise, const double* trend, int N, double logStart,
                  double* prices) {
    for (int i = 0; i <= N; ++i) {
        prices[i] = std::exp((logStart + noise[i]) + trend[i]);
    }
}

// The noise and trend buffers are allocated once and overwritten by each Generate, so one maker
// must not run two series at the same time.
class GeometricMaker : public SeriesMaker {
public:
    // startPrice must be above 0: the logarithm of 0 is minus infinity and that of a negative
    // number is NaN, which would carry into the prices.
    GeometricMaker(const ProcessParams& params, double startPrice)
        : process_(params), N_(params.N), logStart_(std::log(startPrice)),
          noise_(static_cast<std::size_t>(params.N) + 1), trend_(noise_.size()) {}

    void Generate(const SeriesSource& source, double* prices) override {
        process_.Generate(source, noise_.data(), trend_.data());
        Exponentiate(noise_.data(), trend_.data(), N_, logStart_, prices);
    }
    // The logarithm and exponential take no draws, so skipping the process's draws is enough to
    // pass over a series.
    void Skip(Generator& stream, int) override { process_.Skip(stream); }

private:
    ProcessMaker process_;
    int N_;
    double logStart_;
    // The order matters: trend_ takes its size from noise_, which must be initialized first.
    std::vector<double> noise_, trend_;
};

class GeometricModel : public PriceModel {
public:
    std::string_view Name() const override { return "geometric"; }
    std::string_view Help() const override {
        return "the additive walk plus trend on the logarithm of the price: noise and slopes in "
               "log units (0.01 is about 1% a step), prices always positive";
    }
    std::vector<const FieldEntry*> Fields() const override { return ProcessFields(); }
    std::vector<ExtraField> ExtraFields() const override { return InnovationFields(); }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        // False leaves the GARCH weights unread; ExtraFields offers only the innovation fields.
        return std::make_unique<GeometricMaker>(ProcessOf(setup, false), startPrice);
    }
    void GenerateLiteral(const StudySetup& setup, double startPrice, const SeriesSource& source,
                         double* prices) const override {
        // Uses the same parameters as NewMaker, but takes the draws one at a time and allocates
        // fresh buffers on each call.
        const ProcessParams p = ProcessOf(setup, false);
        std::vector<double> noise(static_cast<std::size_t>(p.N) + 1), trend(noise.size());
        GenerateProcessLiteral(p, source, noise.data(), trend.data());
        const double x0 = std::log(startPrice);
        for (int i = 0; i <= p.N; ++i) {
            const double x =
                (x0 + noise[static_cast<std::size_t>(i)]) + trend[static_cast<std::size_t>(i)];
            prices[i] = std::exp(x);
        }
    }
};

} // namespace

std::unique_ptr<PriceModel> NewGeometricModel() {
    return std::make_unique<GeometricModel>();
}

} // namespace zorvane::models

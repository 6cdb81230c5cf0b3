// The default model: price[i] = (start + noise[i]) + trend[i], cut to 0 from the first negative
// sum on. With normal innovations it is the seed's walk to the bit.
#include <memory>
#include <vector>

#include "core/series.h"
#include "study/models/builtin.h"
#include "study/models/process.h"

namespace zorvane::models {

namespace {

class AdditiveMaker : public SeriesMaker {
public:
    AdditiveMaker(const ProcessParams& params, double startPrice)
        : process_(params), N_(params.N), start_(startPrice),
          noise_(static_cast<std::size_t>(params.N) + 1), trend_(noise_.size()) {}

    void Generate(const SeriesSource& source, double* prices) override {
        process_.Generate(source, noise_.data(), trend_.data());
        MakePrice(noise_.data(), trend_.data(), N_, start_, prices);
    }
    void Skip(Generator& stream, int) override { process_.Skip(stream); }

private:
    ProcessMaker process_;
    int N_;
    double start_;
    std::vector<double> noise_, trend_;
};

class AdditiveModel : public PriceModel {
public:
    std::string_view Name() const override { return kDefaultModelName; }
    std::string_view Help() const override {
        return "a random walk plus a piecewise-linear trend whose breaks come at exponential "
               "gaps and whose slopes are normal, in price units, cut at zero";
    }
    std::vector<const FieldEntry*> Fields() const override {
        return {&FieldOf(&SimParams::m_dNoise), &FieldOf(&SimParams::m_dLambda),
                &FieldOf(&SimParams::m_dAngleAverage), &FieldOf(&SimParams::m_dAngleVariation)};
    }
    std::vector<ExtraField> ExtraFields() const override { return InnovationFields(); }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return std::make_unique<AdditiveMaker>(ProcessOf(setup, false), startPrice);
    }
    void GenerateLiteral(const StudySetup& setup, double startPrice, const SeriesSource& source,
                         double* prices) const override {
        GenerateCutPricesLiteral(ProcessOf(setup, false), startPrice, source, prices);
    }
};

} // namespace

std::unique_ptr<PriceModel> NewAdditiveModel() {
    return std::make_unique<AdditiveModel>();
}

} // namespace zorvane::models

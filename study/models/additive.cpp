// The default model: price[i] = (start + noise[i]) + trend[i], cut to 0 from the first negative
// sum on. With normal innovations it is the seed's walk to the bit.
#include <memory>
#include <vector>

#include "study/models/builtin.h"
#include "study/models/process.h"

namespace zorvane::models {

namespace {

class AdditiveModel : public PriceModel {
public:
    std::string_view Name() const override { return kDefaultModelName; }
    std::string_view Help() const override {
        return "a random walk plus a piecewise-linear trend whose breaks come at exponential "
               "gaps and whose slopes are normal, in price units, cut at zero";
    }
    std::vector<const FieldEntry*> Fields() const override { return ProcessFields(); }
    std::vector<ExtraField> ExtraFields() const override { return InnovationFields(); }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return std::make_unique<CutPriceMaker>(ProcessOf(setup, false), startPrice);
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

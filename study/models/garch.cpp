// The additive model whose noise steps follow GARCH(1,1): e_t = s_t z_t, s2_1 = noise^2,
// s2_(t+1) = omega + a e_t^2 + b s2_t with omega = noise^2 (1 - a - b), so the stationary
// standard deviation of a step is |noise| price units. Prices cut at zero as the additive's.
#include <memory>
#include <vector>

#include "study/models/builtin.h"
#include "study/models/process.h"

namespace zorvane::models {

namespace {

class GarchModel : public PriceModel {
public:
    std::string_view Name() const override { return "garch"; }
    std::string_view Help() const override {
        return "the additive walk plus trend with GARCH(1,1) noise: volatility clusters, the "
               "stationary standard deviation of a step is the noise, in price units";
    }
    std::vector<const FieldEntry*> Fields() const override { return ProcessFields(); }
    std::vector<ExtraField> ExtraFields() const override {
        std::vector<ExtraField> fields = GarchFields();
        for (ExtraField& field : InnovationFields()) {
            fields.push_back(std::move(field));
        }
        return fields;
    }
    std::string Problem(const StudySetup& setup) const override { return GarchProblem(setup); }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return std::make_unique<CutPriceMaker>(ProcessOf(setup, true), startPrice);
    }
    void GenerateLiteral(const StudySetup& setup, double startPrice, const SeriesSource& source,
                         double* prices) const override {
        GenerateCutPricesLiteral(ProcessOf(setup, true), startPrice, source, prices);
    }
};

} // namespace

std::unique_ptr<PriceModel> NewGarchModel() {
    return std::make_unique<GarchModel>();
}

} // namespace zorvane::models

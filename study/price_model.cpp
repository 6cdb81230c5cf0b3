#include "study/price_model.h"

#include <mutex>
#include <stdexcept>

#include "core/series.h"
#include "study/models/bootstrap.h"
#include "study/study.h"

namespace zorvane {

void SeriesMaker::Skip(Generator& stream, int N) {
    std::vector<double> scratch(static_cast<std::size_t>(N) + 1);
    SeriesSource source;
    source.stream = &stream;
    Generate(source, scratch.data());
}

std::vector<ExtraField> PriceModel::ExtraFields() const {
    return {};
}

std::string PriceModel::Problem(const StudySetup&) const {
    return {};
}

std::shared_ptr<const void> PriceModel::Prepare(const StudySetup&) const {
    return nullptr;
}

std::unique_ptr<SeriesMaker>
PriceModel::NewPreparedMaker(const StudySetup& setup, double startPrice,
                             const std::shared_ptr<const void>&) const {
    return NewMaker(setup, startPrice);
}

void PriceModel::GenerateLiteral(const StudySetup& setup, double startPrice,
                                 const SeriesSource& source, double* prices) const {
    NewMaker(setup, startPrice)->Generate(source, prices);
}

namespace {

struct WalkParams {
    double noise, lambda, angleAverage, angleVariation;
    int N;
    double startPrice;
};

WalkParams ParamsOf(const StudySetup& setup, double startPrice) {
    const SimParams& sim = setup.sim;
    return {sim.m_dNoise,          sim.m_dLambda, sim.m_dAngleAverage,
            sim.m_dAngleVariation, sim.m_nLength, startPrice};
}

class WalkMaker : public SeriesMaker {
public:
    explicit WalkMaker(const WalkParams& params) : p_(params), noise_(Size()), trend_(Size()) {}

    void Generate(const SeriesSource& source, double* prices) override {
        if (source.stream != nullptr) {
            GenBrownian(p_.noise, p_.N, noise_.data(), *source.stream);
            GenTrend(p_.lambda, p_.angleAverage, p_.angleVariation, p_.N, trend_.data(),
                     *source.stream);
        } else {
            GenCounterSeries(source.seed, source.pair, source.side, p_.noise, p_.lambda,
                             p_.angleAverage, p_.angleVariation, p_.N, noise_.data(),
                             trend_.data());
        }
        MakePrice(noise_.data(), trend_.data(), p_.N, p_.startPrice, prices);
    }
    // Only the trend's gap draws need computing; the others are jumped over.
    void Skip(Generator& stream, int N) override { SkipSeries(p_.lambda, N, stream); }

private:
    std::size_t Size() const { return static_cast<std::size_t>(p_.N) + 1; }

    WalkParams p_;
    std::vector<double> noise_, trend_;
};

class WalkTrendModel : public PriceModel {
public:
    std::string_view Name() const override { return kDefaultModelName; }
    std::string_view Help() const override {
        return "a random walk of normal steps plus a piecewise-linear trend whose breaks come at "
               "exponential gaps and whose slopes are normal";
    }
    std::vector<const FieldEntry*> Fields() const override {
        return {&FieldOf(&SimParams::m_dNoise), &FieldOf(&SimParams::m_dLambda),
                &FieldOf(&SimParams::m_dAngleAverage), &FieldOf(&SimParams::m_dAngleVariation)};
    }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return std::make_unique<WalkMaker>(ParamsOf(setup, startPrice));
    }
    // The classic stream one draw at a time; the counter's series are a function of their
    // place alone, and its own literal version is proved in the counter's tests.
    void GenerateLiteral(const StudySetup& setup, double startPrice, const SeriesSource& source,
                         double* prices) const override {
        if (source.stream == nullptr) {
            PriceModel::GenerateLiteral(setup, startPrice, source, prices);
            return;
        }
        const WalkParams p = ParamsOf(setup, startPrice);
        std::vector<double> noise(static_cast<std::size_t>(p.N) + 1);
        std::vector<double> trend(noise.size());
        Generator& stream = *source.stream;
        const UniformSource draw = [&stream] { return stream(); };
        GenBrownian(p.noise, p.N, noise.data(), draw);
        GenTrend(p.lambda, p.angleAverage, p.angleVariation, p.N, trend.data(), draw);
        MakePrice(noise.data(), trend.data(), p.N, p.startPrice, prices);
    }
};

// The built-in models first, then the registered ones in the order they came.
struct ModelList {
    ModelList() {
        models.push_back(std::make_unique<WalkTrendModel>());
        models.push_back(models::NewBootstrapModel());
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<PriceModel>> models;
};

ModelList& Registry() {
    static ModelList list;
    return list;
}

} // namespace

const PriceModel& WalkModel() {
    return *PriceModels().front();
}

const PriceModel* FindPriceModel(std::string_view name) {
    ModelList& list = Registry();
    std::lock_guard lock(list.mutex);
    for (const auto& model : list.models) {
        if (model->Name() == name) {
            return model.get();
        }
    }
    return nullptr;
}

std::vector<const PriceModel*> PriceModels() {
    ModelList& list = Registry();
    std::lock_guard lock(list.mutex);
    std::vector<const PriceModel*> models;
    for (const auto& model : list.models) {
        models.push_back(model.get());
    }
    return models;
}

RegisterPriceModel::RegisterPriceModel(std::unique_ptr<PriceModel> model) {
    if (!model || FindPriceModel(model->Name()) != nullptr) {
        throw std::logic_error("a price model of this name is registered already");
    }
    ModelList& list = Registry();
    std::lock_guard lock(list.mutex);
    list.models.push_back(std::move(model));
}

} // namespace zorvane

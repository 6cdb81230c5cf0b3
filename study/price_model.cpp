/*
 * Supplies the default behaviour of price models and series makers, and keeps the program's list
 * of models. The list is built with the built-in models on first use, grows by registration and
 * never shrinks, so the model pointers handed out stay valid as it grows. Its mutex is taken
 * inside each lookup, listing and registration.
 */
#include "study/price_model.h"

#include <mutex>
#include <stdexcept>

#include "study/models/builtin.h"
#include "study/study.h"

namespace zorvane {

// Advances the stream by generating a whole series, N + 1 prices, and discarding it. That costs as
// much as Generate, but takes the same draws even where their number varies.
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
    // Ignores the prepared data, so a model that overrides Prepare must override this too for its
    // makers to receive it.
    return NewMaker(setup, startPrice);
}

void PriceModel::GenerateLiteral(const StudySetup& setup, double startPrice,
                                 const SeriesSource& source, double* prices) const {
    NewMaker(setup, startPrice)->Generate(source, prices);
}

namespace {

// The built-in models first, then the registered ones in the order they came.
struct ModelList {
    ModelList() {
        models.push_back(models::NewAdditiveModel());
        models.push_back(models::NewGeometricModel());
        models.push_back(models::NewGarchModel());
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
    // Relies on the additive model being first in the list.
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
    // FindPriceModel locks the registry's mutex itself, so this check has to come before the lock
    // below.
    if (!model || FindPriceModel(model->Name()) != nullptr) {
        throw std::logic_error("a price model of this name is registered already");
    }
    ModelList& list = Registry();
    std::lock_guard lock(list.mutex);
    list.models.push_back(std::move(model));
}

} // namespace zorvane

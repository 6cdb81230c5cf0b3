// Price models: where a study's series come from. A model makes one series of N + 1 prices from
// its source of draws: the classic stream, walked in order, or the counter generator's
// (seed, pair, side). It names the record fields it reads and gives a literal version that its
// fast one is proved against.
//
// A model is added by one line in any file linked into the program:
//     static const RegisterPriceModel kMine{std::make_unique<MyModel>()};
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/counter.h"
#include "core/params.h"
#include "core/random.h"

namespace zorvane {

struct StudySetup;
struct ExtraField;

/// Where a series' draws come from: the classic stream when `stream` is set, else the counter
/// generator's draws for (seed, pair, side).
struct SeriesSource {
    Generator* stream = nullptr;
    std::uint64_t seed = 0;
    std::uint32_t pair = 0;
    std::uint32_t side = kBaseSide;
};

/// Makes series of one study; one per thread, reused across series.
class SeriesMaker {
public:
    virtual ~SeriesMaker() = default;
    /// prices[0 .. N] of the series the source names, starting from the start price.
    virtual void Generate(const SeriesSource& source, double* prices) = 0;
    /// Moves the classic stream past one series of length N as Generate would. The default
    /// makes the series and drops it; a model that can count its draws more cheaply overrides it.
    virtual void Skip(Generator& stream, int N);
};

class PriceModel {
public:
    virtual ~PriceModel() = default;
    /// The name a study, an option and a document give it: "additive".
    virtual std::string_view Name() const = 0;
    virtual std::string_view Help() const = 0;
    /// The record fields the model reads.
    virtual std::vector<const FieldEntry*> Fields() const = 0;
    /// The fields the model adds to a study, none by default.
    virtual std::vector<ExtraField> ExtraFields() const;
    /// Empty when the model can make the study's series, else what is wrong.
    virtual std::string Problem(const StudySetup& setup) const;
    /// A maker of series of length setup.sim.m_nLength from `startPrice`.
    virtual std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                                  double startPrice) const = 0;
    /// What every maker of one study shares (a source file's contents), made once a study
    /// before its makers; nullptr (the default) for a model that shares nothing. Throws
    /// std::invalid_argument with the refusal when it cannot be made.
    virtual std::shared_ptr<const void> Prepare(const StudySetup& setup) const;
    /// A maker that uses what Prepare made for the same setup; the default is NewMaker.
    virtual std::unique_ptr<SeriesMaker>
    NewPreparedMaker(const StudySetup& setup, double startPrice,
                     const std::shared_ptr<const void>& prepared) const;
    /// The literal, step-by-step version of a maker's series. The default is the maker itself,
    /// for a model that has no faster path.
    virtual void GenerateLiteral(const StudySetup& setup, double startPrice,
                                 const SeriesSource& source, double* prices) const;
};

/// The random walk plus a piecewise-linear trend with random breaks: the first model and the
/// default.
const PriceModel& WalkModel();
const PriceModel* FindPriceModel(std::string_view name);
/// Every registered model, the walk first.
std::vector<const PriceModel*> PriceModels();

struct RegisterPriceModel {
    explicit RegisterPriceModel(std::unique_ptr<PriceModel> model);
};

} // namespace zorvane

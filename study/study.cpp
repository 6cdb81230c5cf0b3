/*
 * Checks a study's setup, runs it and gathers its results, and also searches one price series
 * supplied by the caller. RunStudy refuses a setup that StudyProblem faults, sizes the four result
 * arrays, and hands RunSample raw pointers to them along with options drawn from the setup and the
 * caller's wants. When the pairs are done it summarises the arrays and finishes the study's
 * observers one after another, each reading the result as filled so far. SearchSeries takes a
 * shorter path: it checks the rule and the trading fields, scores the series and chooses a
 * setting.
 */
#include "study/study.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

#include "study/price_model.h"
#include "study/rule.h"
#include "study/trading.h"

namespace zorvane {

namespace {

// Setting-steps (a setting scored over one price) below which a thread of its own costs more
// than it saves: the default study, 80 pairs of 101 prices over 80 settings, is about 1.3
// million of them and runs fastest on one thread.
constexpr double kStepsPerThread = 4e6;

// Three names read "a, b or c" and two read "a or b"; one name has no separator and an empty list
// gives an empty text.
template <class Item> std::string Choices(const std::vector<const Item*>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == items.size() ? " or " : ", ");
        text += items[i]->Name();
    }
    return text;
}

// An observer's values must be its declared figures': as many, each of its figure's kind.
void CheckFinished(const ObservedFigures& observed, const std::vector<FigureValue>& values) {
    // The sizes are compared first and the loop stops at the first misfit, so figures[i] is not
    // read beyond its end.
    bool fits = values.size() == observed.figures.size();
    for (std::size_t i = 0; fits && i < values.size(); ++i) {
        fits = std::holds_alternative<std::int64_t>(values[i]) ==
               (observed.figures[i].kind == FigureKind::Integer);
    }
    if (!fits) {
        throw std::logic_error("observer " + observed.name +
                               ": its values do not match the figures it declares");
    }
}

} // namespace

const ObservedFigures* StudyResult::Observed(std::string_view name) const {
    for (const ObservedFigures& part : observed) {
        if (part.name == name) {
            return &part;
        }
    }
    return nullptr;
}

ObservedFigures* StudyResult::Observed(std::string_view name) {
    // as_const picks the const overload; without it this function would call itself without end.
    // Casting the const away is sound because the object is not const here.
    return const_cast<ObservedFigures*>(std::as_const(*this).Observed(name));
}

std::vector<ExtraField> DeclaredFields(const StudySetup& setup) {
    std::vector<ExtraField> fields = TradingFields();
    if (const Rule* rule = FindRule(setup.rule)) {
        for (ExtraField& field : rule->ExtraFields()) {
            fields.push_back(std::move(field));
        }
    }
    if (const PriceModel* model = FindPriceModel(setup.model)) {
        for (ExtraField& field : model->ExtraFields()) {
            fields.push_back(std::move(field));
        }
    }
    return fields;
}

// Returns the first problem found. The rule and the model are looked up before anything else
// because the later checks call through both pointers.
std::string StudyProblem(const StudySetup& setup) {
    const Rule* rule = FindRule(setup.rule);
    if (rule == nullptr) {
        return "rule: choose " + Choices(Rules());
    }
    const PriceModel* model = FindPriceModel(setup.model);
    if (model == nullptr) {
        return "model: choose " + Choices(PriceModels());
    }
    // Every extra field held belongs to the rule or the model and holds text it accepts.
    const std::vector<ExtraField> fields = DeclaredFields(setup);
    for (const auto& [name, text] : setup.extras) {
        const std::string& wanted = name; // a lambda may not capture a structured binding here
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const ExtraField& f) { return f.name == wanted; });
        if (field == fields.end()) {
            return name + ": not a field of rule " + setup.rule + " or model " + setup.model;
        }
        // Only acceptance matters here: the canonical text is dropped and the setup keeps the text
        // it holds.
        std::string canonical;
        if (std::string problem = field->parse(text, &canonical); !problem.empty()) {
            return field->option + ": " + problem;
        }
    }
    if (std::string problem = rule->Problem(setup); !problem.empty()) {
        return problem;
    }
    if (std::string problem = TradingProblem(*rule, setup); !problem.empty()) {
        return problem;
    }
    return model->Problem(setup);
}

int StudyThreads(const StudySetup& setup, int requested) {
    // At least 1, so that a setup without pairs still gets one thread.
    const int V = std::max(setup.hist.m_nSampleVolume, 1);
    // A request is capped by the pairs but not by the cores: 16 threads for 10 pairs become 10.
    if (requested > 0) {
        return std::min(requested, V);
    }
    const Rule* rule = FindRule(setup.rule);
    const double settings = rule != nullptr ? rule->Settings(setup).Size() : 1.0;
    // Both series of every pair are scored.
    const double steps = 2.0 * V * (setup.sim.m_nLength + 1.0) * std::max(settings, 1.0);
    // hardware_concurrency may return 0 when the count is not known.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // 10 million steps give 2.5, which the cast below cuts to 2 threads; the default study's 0.32
    // is raised to 1.
    const double wanted = std::max(1.0, steps / kStepsPerThread);
    return static_cast<int>(std::min({wanted, static_cast<double>(cores), static_cast<double>(V)}));
}

SeriesSearch SearchSeries(const StudySetup& setup, std::span<const double> prices) {
    // The empty test must come first, since size() - 1 would wrap round for an empty span.
    if (prices.empty() || prices.size() - 1 > static_cast<std::size_t>(INT_MAX)) {
        throw std::invalid_argument("prices: give from 1 to 2^31 prices");
    }
    // Works on a copy whose length is replaced before the rule's and the trading checks, so they
    // judge the series actually given.
    StudySetup own = setup;
    own.sim.m_nLength = static_cast<int>(prices.size() - 1);
    const Rule* rule = FindRule(own.rule);
    if (rule == nullptr) {
        throw std::invalid_argument("rule: choose " + Choices(Rules()));
    }
    if (std::string problem = rule->Problem(own); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    if (std::string problem = TradingProblem(*rule, own); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    SeriesSearch search;
    StudyScorer(*rule, own)
        ->ScoreAll(prices.data(), own.sim.m_nLength, CriterionOf(own.sim.m_nOptimType),
                   search.scores);
    search.chosen = ChooseSetting(search.scores);
    return search;
}

StudyResult RunStudy(const StudySetup& setup, const Wants& wants, ProgressSink* progress,
                     const CancelToken* cancel) {
    if (std::string problem = StudyProblem(setup); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    const int N = setup.sim.m_nLength;
    const int V = setup.hist.m_nSampleVolume;
    const auto size = static_cast<std::size_t>(std::max(V, 0));
    StudyResult result;
    result.baseIncome.assign(size, 0.0);
    result.baseDrawdown.assign(size, 0.0);
    result.testIncome.assign(size, 0.0);
    result.testDrawdown.assign(size, 0.0);

    SampleOptions options;
    options.threads = StudyThreads(setup, wants.threads);
    options.progress = progress;
    options.grid = setup.grid;
    // The options hold pointers to the setup, the stream and the result, all of which must outlive
    // the RunSample call.
    options.setup = &setup;
    Generator stream;
    if (setup.generator == GeneratorKind::Counter) {
        options.generatorKind = GeneratorKind::Counter;
        options.counterSeed = static_cast<std::uint64_t>(setup.seed);
        options.firstPair = wants.firstPair;
    } else {
        stream.seed(static_cast<std::int32_t>(setup.seed));
        options.generator = &stream;
    }
    if (wants.settings) {
        options.settings = &result.settings;
        options.windows = &result.windows;
        options.levels = &result.levels;
    }
    if (wants.scores) {
        options.baseScores = &result.baseScores;
        options.testScores = &result.testScores;
    }
    // These own the observers while the options hold plain pointers, so the vector has to live
    // until the Finish loop below.
    std::vector<std::unique_ptr<StudyObserver>> observers = MakeStudyObservers(setup, wants);
    for (const auto& observer : observers) {
        options.observers.push_back(observer.get());
    }
    options.onBaseSeries = wants.onBaseSeries;
    // The caller's observers follow the study's own and are not finished here.
    options.observers.insert(options.observers.end(), wants.observers.begin(),
                             wants.observers.end());
    options.cancel = cancel != nullptr ? cancel->Flag() : nullptr;
    try {
        RunSample(setup.sim.m_dNoise, setup.sim.m_dLambda, setup.sim.m_dAngleAverage,
                  setup.sim.m_dAngleVariation, result.baseIncome.data(), result.baseDrawdown.data(),
                  result.testIncome.data(), result.testDrawdown.data(), N, V,
                  CriterionOf(setup.sim.m_nOptimType), options);
    } catch (const SampleCancelled&) {
        // A fresh result, so that arrays filled only in part do not reach the caller.
        StudyResult cancelled;
        cancelled.state = StudyState::Cancelled;
        return cancelled;
    }
    // Copied after the run, because RunSample draws through a pointer to this local stream.
    result.stream = stream;
    SummarizeSample(result.baseIncome.data(), result.baseDrawdown.data(), result.testIncome.data(),
                    result.testDrawdown.data(), V, setup.hist.m_nHistSize, result.summary);
    // In the order made: an observer finds the results of those it needs.
    for (const auto& observer : observers) {
        ObservedFigures observed{std::string(observer->Name()), observer->Figures(), {}, {}};
        // The result already holds the parts of the observers finished before this one, but not
        // its own, which is appended at the end of the loop body.
        ObserverResult finished = observer->Finish(result);
        CheckFinished(observed, finished.values);
        observed.values = std::move(finished.values);
        // The carry-over's detail moves to its own typed field and its entry in observed keeps an
        // empty detail; any_cast throws if the detail has another type.
        if (observed.name == kCarryOverObserver) {
            result.carryOver = std::any_cast<CarryOver>(std::move(finished.detail));
        } else {
            observed.detail = std::move(finished.detail);
        }
        result.observed.push_back(std::move(observed));
    }
    return result;
}

} // namespace zorvane

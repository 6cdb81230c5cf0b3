#include "study/sample.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/optimize.h"
#include "core/series.h"
#include "study/detail/parallel.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/trading.h"

namespace zorvane {

namespace {

struct Inputs {
    const StudySetup* setup;
    const Rule* rule;
    const PriceModel* model;
    std::shared_ptr<const void> prepared; // the model's, shared by the study's makers
    const SettingGrid* grid;
    int N;
    Criterion criterion;
    // The trend rule's settings have a window and a level.
    bool trend;
};

struct Outputs {
    double* baseIncome;
    double* baseDrawdown;
    double* testIncome;
    double* testDrawdown;
    std::vector<int>* settings;
    std::vector<int>* windows;
    std::vector<double>* levels;
    std::vector<GridScores>* baseScores;
    std::vector<GridScores>* testScores;
    const std::vector<PairObserver*>* observers;
    bool observersWantScores;
    const std::function<void(int, const double*, int)>* onBaseSeries;

    bool Observed() const { return !observers->empty(); }
    // Some caller needs each series' surface of scores.
    bool WantsScores() const {
        return baseScores != nullptr || testScores != nullptr || observersWantScores;
    }
};

// index -1 marks a pair whose search chose no setting; window and level are the trend rule's.
struct Setting {
    int window = 0;
    double level = 0;
    int index = -1;

    bool Chosen() const { return index >= 0; }
};

Setting SettingAt(const Inputs& in, int index) {
    Setting setting;
    setting.index = index;
    if (in.trend) {
        setting.window = in.grid->WindowOf(index);
        setting.level = in.grid->LevelOf(index);
    }
    return setting;
}

// The working arrays of one thread: one series at a time, and the search's workspace.
class PairRunner {
public:
    explicit PairRunner(const Inputs& in)
        : in_(in), price_(Size()),
          maker_(in.model->NewPreparedMaker(*in.setup, kSampleStartPrice, in.prepared)),
          scorer_(StudyScorer(*in.rule, *in.setup)) {}

    // Generates the next series of `gen` into the price array.
    void Generate(Generator& gen) {
        chosenIndex_ = -1; // a new series has no choice yet
        SeriesSource source;
        source.stream = &gen;
        maker_->Generate(source, price_.data());
    }

    void GenerateAt(std::uint32_t state) {
        Generator gen(state);
        Generate(gen);
    }

    // Generates the series of the counter generator for (seed, pair, side).
    void GenerateCounter(std::uint64_t seed, std::uint64_t pair, std::uint32_t side) {
        chosenIndex_ = -1;
        SeriesSource source;
        source.seed = seed;
        source.pair = static_cast<std::uint32_t>(pair);
        source.side = side;
        maker_->Generate(source, price_.data());
    }

    const double* Prices() const { return price_.data(); }
    // The current series' prices kept aside, for an observer that sees both series at once.
    void KeepBasePrices() { basePrice_.assign(price_.begin(), price_.end()); }
    const double* BasePrices() const { return basePrice_.data(); }
    // Working surfaces, for the series when the caller keeps none.
    GridScores& OwnBaseScores() { return ownBase_; }
    GridScores& OwnTestScores() { return ownTest_; }

    // The setting the search chooses on the current series, through the caller's score surface
    // when it wants one.
    Setting Choose(GridScores* scores) {
        GridScores& surface = scores != nullptr ? *scores : ownChoice_;
        scorer_->ScoreAll(price_.data(), in_.N, in_.criterion, surface);
        chosenIndex_ = ChooseSetting(surface);
        Setting chosen;
        if (chosenIndex_ >= 0) {
            chosen = SettingAt(in_, chosenIndex_);
            chosenIncome_ = surface.income[static_cast<std::size_t>(chosenIndex_)];
        }
        return chosen;
    }

    // What Trade would give for the setting just chosen, on the series it was chosen on: the
    // search has its income, and its drawdown (under the ratio criterion the search measured
    // it, under the income criterion the workspace measures that one setting). Returns false,
    // writing nothing, when the search chose none.
    bool TradeChosen(double* income, double* drawdown) {
        if (chosenIndex_ < 0) {
            return false;
        }
        *income = chosenIncome_;
        *drawdown = scorer_->DrawdownOf(price_.data(), in_.N, chosenIndex_);
        return true;
    }

    void ScoreAll(GridScores& scores) {
        scorer_->ScoreAll(price_.data(), in_.N, in_.criterion, scores);
    }

    // Trades the current series with one setting: the income and drawdown of CalcSignal,
    // CalcProfit, CalcEquity and FindDrawdown, to the bit, from the workspace's pass for one
    // setting.
    void Trade(const Setting& setting, double* income, double* drawdown) {
        scorer_->Trade(price_.data(), in_.N, setting.index, income, drawdown);
    }

private:
    std::size_t Size() const { return static_cast<std::size_t>(in_.N) + 1; }

    Inputs in_;
    std::vector<double> price_, basePrice_;
    GridScores ownBase_, ownTest_, ownChoice_;
    std::unique_ptr<SeriesMaker> maker_;
    std::unique_ptr<RuleScorer> scorer_;
    int chosenIndex_ = -1; // grid index of the last choice, -1 for none
    double chosenIncome_ = 0.0;
};

// Begin and show on entry, hide on every way out.
class ProgressScope {
public:
    ProgressScope(ProgressSink* sink, int V) : sink_(sink) {
        if (sink_ != nullptr) {
            sink_->BeginProgress(0, V);
            sink_->ShowProgress(1);
        }
    }
    ~ProgressScope() {
        if (sink_ != nullptr) {
            sink_->ShowProgress(0);
        }
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void Step(int count = 1) {
        if (sink_ != nullptr) {
            for (int i = 0; i < count; ++i) {
                sink_->StepProgress();
            }
        }
    }

private:
    ProgressSink* sink_;
};

// Throws SampleCancelled when the caller asked the run to stop.
void CheckCancel(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        throw SampleCancelled();
    }
}

GridScores* Entry(std::vector<GridScores>* scores, int i) {
    return scores != nullptr ? &(*scores)[static_cast<std::size_t>(i)] : nullptr;
}

void RecordSetting(const Outputs& out, int i, const Setting& setting) {
    if (out.settings != nullptr) {
        (*out.settings)[static_cast<std::size_t>(i)] = setting.index;
    }
    if (out.windows != nullptr) {
        (*out.windows)[static_cast<std::size_t>(i)] = setting.window;
    }
    if (out.levels != nullptr) {
        (*out.levels)[static_cast<std::size_t>(i)] = setting.level;
    }
}

// One pair, its base series already in the runner: the search, the trades of both series, the
// surfaces the caller keeps and the observers. `carried(chosen)` gives the setting a pair whose
// search chose none is traded with; `generateTest()` puts the test series in the runner.
// `settled(traded)` hears the traded setting as soon as it is known.
template <class Carried, class GenerateTest, class Settled>
void RunPair(PairRunner& runner, const Outputs& out, int i, std::uint64_t pairNumber, int N,
             const Carried& carried, const GenerateTest& generateTest, const Settled& settled) {
    const bool observed = out.Observed();
    GridScores* baseSurface = Entry(out.baseScores, i);
    if (baseSurface == nullptr && out.observersWantScores) {
        baseSurface = &runner.OwnBaseScores();
    }
    const Setting chosen = runner.Choose(baseSurface);
    if (*out.onBaseSeries) {
        (*out.onBaseSeries)(i, runner.Prices(), chosen.index);
    }
    const Setting traded = chosen.Chosen() ? chosen : carried(chosen);
    settled(traded);
    if (!chosen.Chosen() || !runner.TradeChosen(&out.baseIncome[i], &out.baseDrawdown[i])) {
        runner.Trade(traded, &out.baseIncome[i], &out.baseDrawdown[i]);
    }
    if (observed) {
        runner.KeepBasePrices();
    }
    generateTest();
    GridScores* testSurface = Entry(out.testScores, i);
    if (testSurface == nullptr && out.observersWantScores) {
        testSurface = &runner.OwnTestScores();
    }
    if (testSurface != nullptr) {
        runner.ScoreAll(*testSurface);
    }
    runner.Trade(traded, &out.testIncome[i], &out.testDrawdown[i]);
    RecordSetting(out, i, traded);
    if (!observed) {
        return;
    }
    PairView view;
    view.index = i;
    view.pair = pairNumber;
    view.N = N;
    view.basePrices = runner.BasePrices();
    view.testPrices = runner.Prices();
    view.baseScores = out.observersWantScores ? baseSurface : nullptr;
    view.testScores = out.observersWantScores ? testSurface : nullptr;
    view.traded = traded.index;
    view.chose = chosen.Chosen();
    view.baseIncome = out.baseIncome[i];
    view.baseDrawdown = out.baseDrawdown[i];
    view.testIncome = out.testIncome[i];
    view.testDrawdown = out.testDrawdown[i];
    for (PairObserver* observer : *out.observers) {
        observer->Observe(view);
    }
}

// One thread, pairs in order: the previous pair's setting is at hand when a search chooses none.
void RunInOrder(const Inputs& in, const Outputs& out, int V, Generator& gen,
                ProgressScope& progress, const std::atomic<bool>* cancel) {
    PairRunner runner(in);
    Setting current = SettingAt(in, 0);
    for (int i = 0; i < V; ++i) {
        CheckCancel(cancel);
        runner.Generate(gen);
        RunPair(
            runner, out, i, static_cast<std::uint64_t>(i), in.N,
            [&](const Setting&) { return current; }, [&] { runner.Generate(gen); },
            [&](const Setting& traded) { current = traded; });
        progress.Step();
    }
}

// Many threads. The calling thread walks the stream to find where each series starts (only the
// trend's gap draws need computing; the noise and slope draws are jumped over) while the workers
// generate, search and trade the pairs whose start is known. A pair whose search chose no
// setting waits for the setting of the pair before it, which is being computed on another
// thread or known already, as the pairs are handed out in order.
void RunSpread(const Inputs& in, const Outputs& out, int V, int threadCount, Generator& gen,
               ProgressScope& progress, const std::atomic<bool>* cancel) {
    const auto count = static_cast<std::size_t>(V);
    std::vector<std::uint32_t> baseStart(count), testStart(count);
    // The grid index each pair is traded with, kUnknown while it is not known.
    constexpr int kUnknown = -1;
    constexpr int kFailed = -2;
    const std::unique_ptr<std::atomic<int>[]> traded(new std::atomic<int>[count]);
    for (std::size_t k = 0; k < count; ++k) {
        traded[k].store(kUnknown, std::memory_order_relaxed);
    }
    std::atomic<int> walked{0};
    // Threads blocked on a pair's setting; a setting is announced only when some thread waits,
    // since a wake-up call is a system call and most pairs are never waited for.
    std::atomic<int> waitingForSetting{0};

    std::vector<std::unique_ptr<PairRunner>> runners;
    for (int t = 0; t < threadCount; ++t) {
        runners.push_back(std::make_unique<PairRunner>(in));
    }
    const std::unique_ptr<SeriesMaker> walker =
        in.model->NewPreparedMaker(*in.setup, kSampleStartPrice, in.prepared);

    auto walk = [&](const auto& reportProgress) {
        for (int i = 0; i < V; ++i) {
            if ((i & 15) == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                // Cancelled: the walk gives up, and the workers waiting for it are let through
                // to find the cancel before they start a pair.
                walked.store(V, std::memory_order_release);
                walked.notify_all();
                return;
            }
            baseStart[static_cast<std::size_t>(i)] = gen.state();
            walker->Skip(gen, in.N);
            testStart[static_cast<std::size_t>(i)] = gen.state();
            walker->Skip(gen, in.N);
            // Published 16 pairs at a time: waking the workers for every pair costs more than
            // the walk itself.
            if ((i & 15) == 15 || i + 1 == V) {
                walked.store(i + 1, std::memory_order_release);
                walked.notify_all();
            }
            if ((i & 15) == 15) {
                reportProgress();
            }
        }
    };
    auto pass = [&](int i, PairRunner& runner) {
        // Blocks (no spinning) until the walk has passed pair i.
        for (int seen = walked.load(std::memory_order_acquire); seen <= i;
             seen = walked.load(std::memory_order_acquire)) {
            walked.wait(seen, std::memory_order_acquire);
        }
        const auto k = static_cast<std::size_t>(i);
        // Blocks until the pair before has its setting: it was handed out earlier, so it is
        // being computed or done. kFailed passes a failure on down the waiting pairs.
        const auto carried = [&](const Setting&) {
            if (i == 0) {
                return SettingAt(in, 0);
            }
            int index = traded[k - 1].load(std::memory_order_acquire);
            while (index == kUnknown) {
                // Counted before the value is read again, so that the thread storing it sees
                // the count or this thread sees the value (both sequentially consistent).
                waitingForSetting.fetch_add(1);
                index = traded[k - 1].load();
                if (index == kUnknown) {
                    traded[k - 1].wait(kUnknown);
                    index = traded[k - 1].load();
                }
                waitingForSetting.fetch_sub(1);
            }
            if (index == kFailed) {
                throw std::runtime_error("the sample stopped");
            }
            return SettingAt(in, index);
        };
        const auto settled = [&](const Setting& setting) {
            traded[k].store(setting.index);
            if (waitingForSetting.load() > 0) {
                traded[k].notify_all();
            }
        };
        try {
            CheckCancel(cancel);
            runner.GenerateAt(baseStart[k]);
            RunPair(
                runner, out, i, static_cast<std::uint64_t>(i), in.N, carried,
                [&] { runner.GenerateAt(testStart[k]); }, settled);
        } catch (...) {
            int unknown = kUnknown;
            traded[k].compare_exchange_strong(unknown, kFailed);
            traded[k].notify_all();
            throw;
        }
        return true;
    };
    const auto step = [&progress](int n) { progress.Step(n); };
    detail::RunParallel(V, runners, pass, walk, step);
}

// The counter generator: every pair from (seed, pair number) alone, on any thread; a search that
// chooses none trades the grid's first setting.
void RunCounter(const Inputs& in, const Outputs& out, int V, int threadCount, std::uint64_t seed,
                std::uint64_t firstPair, ProgressScope& progress, const std::atomic<bool>* cancel) {
    std::vector<std::unique_ptr<PairRunner>> runners;
    for (int t = 0; t < threadCount; ++t) {
        runners.push_back(std::make_unique<PairRunner>(in));
    }
    auto pass = [&](int i, PairRunner& runner) {
        CheckCancel(cancel);
        const std::uint64_t pair = firstPair + static_cast<std::uint64_t>(i);
        runner.GenerateCounter(seed, pair, kBaseSide);
        RunPair(
            runner, out, i, pair, in.N, [&](const Setting&) { return SettingAt(in, 0); },
            [&] { runner.GenerateCounter(seed, pair, kTestSide); }, [](const Setting&) {});
        return true;
    };
    const auto step = [&progress](int n) { progress.Step(n); };
    detail::RunParallel(
        V, runners, pass, [](const auto&) {}, step);
}

int ThreadCount(int requested, int V) {
    int threads = requested;
    if (threads <= 0) {
        threads = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(threads, 1, std::max(V, 1));
}

} // namespace

void RunSample(double noise, double lambda, double angleAverage, double angleVariation,
               double* baseIncome, double* baseDrawdown, double* testIncome, double* testDrawdown,
               int N, int V, Criterion criterion, const SampleOptions& options) {
    const auto count = static_cast<std::size_t>(std::max(V, 0));
    if (options.settings != nullptr) {
        options.settings->assign(count, 0);
    }
    if (options.windows != nullptr) {
        options.windows->assign(count, 0);
    }
    if (options.levels != nullptr) {
        options.levels->assign(count, 0.0);
    }
    for (auto* v : {options.baseScores, options.testScores}) {
        if (v != nullptr) {
            v->assign(count, GridScores{});
        }
    }

    if (options.generatorKind == GeneratorKind::Counter &&
        (options.firstPair >= kCounterPairLimit ||
         static_cast<std::uint64_t>(std::max(V, 0)) > kCounterPairLimit - options.firstPair)) {
        throw std::invalid_argument("sample: the counter generator numbers pairs below 2^32");
    }
    if (options.generatorKind == GeneratorKind::Classic && options.generator == nullptr) {
        throw std::invalid_argument("sample: the classic generator needs a stream to draw from");
    }
    ProgressScope progress(options.progress, V);
    if (V <= 0) {
        return;
    }
    // A caller that names no study runs the trend rule on the walk over its arguments.
    StudySetup own;
    if (options.setup == nullptr) {
        own.sim.m_dNoise = noise;
        own.sim.m_dLambda = lambda;
        own.sim.m_dAngleAverage = angleAverage;
        own.sim.m_dAngleVariation = angleVariation;
        own.sim.m_nLength = N;
        own.grid = options.grid;
    }
    const StudySetup& setup = options.setup != nullptr ? *options.setup : own;
    const Rule* rule = FindRule(setup.rule);
    const PriceModel* model = FindPriceModel(setup.model);
    if (rule == nullptr || model == nullptr) {
        throw std::invalid_argument("sample: " + StudyProblem(setup));
    }
    const Inputs in{&setup,        rule, model,     model->Prepare(setup),
                    &options.grid, N,    criterion, rule == &TrendRule()};
    const bool observersWantScores =
        std::any_of(options.observers.begin(), options.observers.end(),
                    [](const PairObserver* observer) { return observer->WantsScores(); });
    const Outputs out{baseIncome,         baseDrawdown,        testIncome,
                      testDrawdown,       options.settings,    options.windows,
                      options.levels,     options.baseScores,  options.testScores,
                      &options.observers, observersWantScores, &options.onBaseSeries};
    const int threads = ThreadCount(options.threads, V);
    try {
        if (options.generatorKind == GeneratorKind::Counter) {
            RunCounter(in, out, V, threads, options.counterSeed, options.firstPair, progress,
                       options.cancel);
        } else {
            Generator& gen = *options.generator;
            if (threads == 1) {
                RunInOrder(in, out, V, gen, progress, options.cancel);
            } else {
                RunSpread(in, out, V, threads, gen, progress, options.cancel);
            }
        }
    } catch (...) {
        // A pair that waited for a cancelled pair's setting fails in its own words, and may be
        // the first failure the threads report: under a cancel, the run was cancelled.
        CheckCancel(options.cancel);
        throw;
    }
    // A cancel that came after the last pair had started still counts: the caller asked before
    // the results were handed back.
    CheckCancel(options.cancel);
}

} // namespace zorvane

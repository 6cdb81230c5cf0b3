#include "study/sample.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "core/optimize.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "study/detail/parallel.h"

namespace zorvane {

namespace {

struct Inputs {
    const SettingGrid* grid;
    double noise;
    double lambda;
    double angleAverage;
    double angleVariation;
    int N;
    int criterion;
};

struct Outputs {
    double* baseIncome;
    double* baseDrawdown;
    double* testIncome;
    double* testDrawdown;
    std::vector<int>* windows;
    std::vector<double>* levels;
    std::vector<GridScores>* baseScores;
    std::vector<GridScores>* testScores;
    const std::function<void(int, const double*, int)>* onBaseSeries;
};

// window 0 marks a pair whose search chose no setting.
struct Setting {
    int window = 0;
    double level = 0;
};

// The working arrays of one thread: one series at a time, its signals and equity curve.
class PairRunner {
public:
    explicit PairRunner(const Inputs& in)
        : in_(in), noise_(Size()), trend_(Size()), price_(Size()), signals_(Size()),
          equity_(Size()), workspace_(*in.grid) {}

    // Generates the next series of `gen` into the price array.
    void Generate(Generator& gen) {
        chosenIndex_ = -1; // a new series has no choice yet
        GenBrownian(in_.noise, in_.N, noise_.data(), gen);
        GenTrend(in_.lambda, in_.angleAverage, in_.angleVariation, in_.N, trend_.data(), gen);
        MakePrice(noise_.data(), trend_.data(), in_.N, kSampleStartPrice, price_.data());
    }

    void GenerateAt(std::uint32_t state) {
        Generator gen(state);
        Generate(gen);
    }

    // The setting the search chooses on the current series, through the caller's score surface
    // when it wants one.
    Setting Choose(GridScores* scores) {
        GridScores own;
        GridScores& surface = scores != nullptr ? *scores : own;
        workspace_.ScoreAll(price_.data(), in_.N, in_.criterion, surface);
        chosenIndex_ = ChooseSetting(surface);
        Setting chosen;
        if (chosenIndex_ >= 0) {
            chosen.window = in_.grid->WindowOf(chosenIndex_);
            chosen.level = in_.grid->LevelOf(chosenIndex_);
            chosenIncome_ = surface.income[static_cast<std::size_t>(chosenIndex_)];
        }
        return chosen;
    }

    // What Trade would give for the setting just chosen, on the series it was chosen on, when
    // the search has measured it already: under the ratio criterion it computes the income and
    // the drawdown of every setting. Returns false, writing nothing, otherwise.
    bool TradeChosen(double* income, double* drawdown) const {
        if (chosenIndex_ < 0) {
            return false;
        }
        const std::optional<double> measured = workspace_.Drawdown(chosenIndex_);
        if (!measured.has_value()) {
            return false;
        }
        *income = chosenIncome_;
        *drawdown = *measured;
        return true;
    }

    const double* Prices() const { return price_.data(); }
    int ChosenIndex() const { return chosenIndex_; }

    void ScoreAll(GridScores& scores) {
        workspace_.ScoreAll(price_.data(), in_.N, in_.criterion, scores);
    }

    // Trades the current series with one setting.
    void Trade(const Setting& setting, double* income, double* drawdown) {
        const int N = in_.N;
        CalcSignal(signals_.data(), price_.data(), N, setting.window, setting.level);
        *income = CalcProfit(price_.data(), signals_.data(), N, setting.window);
        CalcEquity(price_.data(), signals_.data(), N, setting.window, equity_.data());
        int start = 0;
        int end = 0;
        FindDrawdown(equity_.data(), N, &start, &end);
        *drawdown = equity_[start] - equity_[end];
    }

private:
    std::size_t Size() const { return static_cast<std::size_t>(in_.N) + 1; }

    Inputs in_;
    std::vector<double> noise_, trend_, price_;
    std::vector<int> signals_;
    std::vector<double> equity_;
    OptimizerWorkspace workspace_;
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

GridScores* Entry(std::vector<GridScores>* scores, int i) {
    return scores != nullptr ? &(*scores)[static_cast<std::size_t>(i)] : nullptr;
}

void ReportBase(const Outputs& out, int i, const PairRunner& runner) {
    if (*out.onBaseSeries) {
        (*out.onBaseSeries)(i, runner.Prices(), runner.ChosenIndex());
    }
}

void RecordSetting(const Outputs& out, int i, const Setting& setting) {
    if (out.windows != nullptr) {
        (*out.windows)[static_cast<std::size_t>(i)] = setting.window;
    }
    if (out.levels != nullptr) {
        (*out.levels)[static_cast<std::size_t>(i)] = setting.level;
    }
}

// One thread, pairs in order: the previous pair's setting is at hand when a search chooses none.
void RunInOrder(const Inputs& in, const Outputs& out, int V, Generator& gen,
                ProgressScope& progress) {
    PairRunner runner(in);
    Setting current{in.grid->FallbackWindow(), in.grid->FallbackLevel()};
    for (int i = 0; i < V; ++i) {
        runner.Generate(gen);
        const Setting chosen = runner.Choose(Entry(out.baseScores, i));
        ReportBase(out, i, runner);
        if (chosen.window != 0) {
            current = chosen;
        }
        if (!runner.TradeChosen(&out.baseIncome[i], &out.baseDrawdown[i])) {
            runner.Trade(current, &out.baseIncome[i], &out.baseDrawdown[i]);
        }
        runner.Generate(gen);
        if (out.testScores != nullptr) {
            runner.ScoreAll((*out.testScores)[static_cast<std::size_t>(i)]);
        }
        runner.Trade(current, &out.testIncome[i], &out.testDrawdown[i]);
        RecordSetting(out, i, current);
        progress.Step();
    }
}

// Many threads. The calling thread walks the stream to find where each series starts (only the
// trend's gap draws need computing; the noise and slope draws are jumped over) while the workers
// generate, search and trade the pairs whose start is known. A pair whose search chose no
// setting waits until the settings are put together in pair order, and is then traded again from
// its recorded stream positions.
void RunSpread(const Inputs& in, const Outputs& out, int V, int threadCount, Generator& gen,
               ProgressScope& progress) {
    const auto count = static_cast<std::size_t>(V);
    std::vector<std::uint32_t> baseStart(count), testStart(count);
    std::vector<Setting> chosen(count);
    std::atomic<int> walked{0};

    std::vector<std::unique_ptr<PairRunner>> runners;
    for (int t = 0; t < threadCount; ++t) {
        runners.push_back(std::make_unique<PairRunner>(in));
    }

    auto walk = [&](const auto& reportProgress) {
        for (int i = 0; i < V; ++i) {
            baseStart[static_cast<std::size_t>(i)] = gen.state();
            SkipSeries(in.lambda, in.N, gen);
            testStart[static_cast<std::size_t>(i)] = gen.state();
            SkipSeries(in.lambda, in.N, gen);
            walked.store(i + 1, std::memory_order_release);
            walked.notify_all();
            if ((i & 15) == 15) {
                reportProgress();
            }
        }
    };
    auto firstPass = [&](int i, PairRunner& runner) {
        // Blocks (no spinning) until the walk has passed pair i.
        for (int seen = walked.load(std::memory_order_acquire); seen <= i;
             seen = walked.load(std::memory_order_acquire)) {
            walked.wait(seen, std::memory_order_acquire);
        }
        const auto k = static_cast<std::size_t>(i);
        runner.GenerateAt(baseStart[k]);
        const Setting setting = runner.Choose(Entry(out.baseScores, i));
        ReportBase(out, i, runner);
        chosen[k] = setting;
        if (setting.window != 0 && !runner.TradeChosen(&out.baseIncome[i], &out.baseDrawdown[i])) {
            runner.Trade(setting, &out.baseIncome[i], &out.baseDrawdown[i]);
        }
        if (setting.window != 0 || out.testScores != nullptr) {
            runner.GenerateAt(testStart[k]);
            if (out.testScores != nullptr) {
                runner.ScoreAll((*out.testScores)[k]);
            }
            if (setting.window != 0) {
                runner.Trade(setting, &out.testIncome[i], &out.testDrawdown[i]);
            }
        }
        return setting.window != 0;
    };
    const auto step = [&progress](int n) { progress.Step(n); };
    detail::RunParallel(V, runners, firstPass, walk, step);

    // The previous pair's setting, in pair order; the first pair falls back to the grid's first.
    std::vector<int> waiting;
    Setting current{in.grid->FallbackWindow(), in.grid->FallbackLevel()};
    for (int i = 0; i < V; ++i) {
        Setting& setting = chosen[static_cast<std::size_t>(i)];
        if (setting.window != 0) {
            current = setting;
        } else {
            setting = current;
            waiting.push_back(i);
        }
        RecordSetting(out, i, setting);
    }
    if (waiting.empty()) {
        return;
    }
    auto secondPass = [&](int w, PairRunner& runner) {
        const int i = waiting[static_cast<std::size_t>(w)];
        const auto k = static_cast<std::size_t>(i);
        runner.GenerateAt(baseStart[k]);
        runner.Trade(chosen[k], &out.baseIncome[i], &out.baseDrawdown[i]);
        runner.GenerateAt(testStart[k]);
        runner.Trade(chosen[k], &out.testIncome[i], &out.testDrawdown[i]);
        return true;
    };
    detail::RunParallel(
        static_cast<int>(waiting.size()), runners, secondPass, [](const auto&) {}, step);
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
               int N, int V, int criterion, const SampleOptions& options) {
    const auto count = static_cast<std::size_t>(std::max(V, 0));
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

    ProgressScope progress(options.progress, V);
    if (V <= 0) {
        return;
    }
    const Inputs in{&options.grid, noise, lambda, angleAverage, angleVariation, N, criterion};
    const Outputs out{baseIncome,         baseDrawdown,       testIncome,
                      testDrawdown,       options.windows,    options.levels,
                      options.baseScores, options.testScores, &options.onBaseSeries};
    Generator& gen = options.generator != nullptr ? *options.generator : ProcessGenerator();
    const int threads = ThreadCount(options.threads, V);
    if (threads == 1) {
        RunInOrder(in, out, V, gen, progress);
    } else {
        RunSpread(in, out, V, threads, gen, progress);
    }
}

} // namespace zorvane

// The built-in rules' searches and the built-in models' generation, each against the default:
// every rule's fast scorer over its default grid at N = 1050 under both criteria (the figure
// to compare is the time per setting, printed after the table), and every model's series at
// N = 1050 from both generators (each against the additive model's on the same generator,
// printed after the table too).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "study/price_model.h"
#include "study/rule.h"
#include "study/sample.h"
#include "study/study.h"
#include "study/trading.h"

namespace {

constexpr int kLength = 1050;
constexpr int kSeriesCount = 16;

const char* const kRules[] = {"ttest", "ma-cross", "momentum", "breakout", "bollinger"};

struct ModelCase {
    const char* label;
    const char* model;
    std::map<std::string, std::string> extras;
};

const std::vector<ModelCase>& ModelCases() {
    static const std::vector<ModelCase> cases = {
        {"additive", "additive", {}},
        {"additive-student", "additive", {{"innovations", "student"}}},
        {"geometric", "geometric", {}},
        {"garch", "garch", {}},
        {"garch-student", "garch", {{"innovations", "student"}}},
    };
    return cases;
}

// Base series of the default sample: the walk at the default record, start price 10.7.
const std::vector<std::vector<double>>& Inputs() {
    static std::vector<std::vector<double>> series;
    if (series.empty()) {
        zorvane::StudySetup setup;
        setup.sim.m_nLength = kLength;
        zorvane::Generator stream;
        stream.seed(1);
        zorvane::SeriesSource source;
        source.stream = &stream;
        const auto maker = zorvane::WalkModel().NewMaker(setup, zorvane::kSampleStartPrice);
        for (int s = 0; s < kSeriesCount; ++s) {
            std::vector<double> prices(kLength + 1);
            maker->Generate(source, prices.data());
            series.push_back(std::move(prices));
        }
    }
    return series;
}

// Rule range(0)'s search over its default grid with the criterion range(1), by `scorer`.
void RunSearch(benchmark::State& state, const zorvane::StudySetup& setup,
               zorvane::RuleScorer& scorer, const std::string& label) {
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(1)));
    zorvane::GridScores scores;
    std::size_t next = 0;
    for (auto _ : state) {
        scorer.ScoreAll(Inputs()[next].data(), kLength, criterion, scores);
        benchmark::DoNotOptimize(scores.score.data());
        next = (next + 1) % Inputs().size();
    }
    state.SetLabel(label);
    state.counters["settings"] = zorvane::FindRule(setup.rule)->Settings(setup).Size();
}

void BM_Search(benchmark::State& state) {
    const char* name = kRules[state.range(0)];
    zorvane::StudySetup setup;
    setup.rule = name;
    setup.sim.m_nLength = kLength;
    RunSearch(state, setup, *zorvane::FindRule(name)->NewScorer(setup), name);
}

// The same searches trading long-short at a cost of 0.01: the literal scorer, which every rule
// falls back to then.
void BM_TradingSearch(benchmark::State& state) {
    const char* name = kRules[state.range(0)];
    zorvane::StudySetup setup;
    setup.rule = name;
    setup.sim.m_nLength = kLength;
    setup.extras = {{"positions", "long-short"}, {"cost", "0.01"}};
    RunSearch(state, setup, *zorvane::StudyScorer(*zorvane::FindRule(name), setup),
              std::string(name) + " ls+cost");
}

void BM_Generate(benchmark::State& state) {
    const ModelCase& c = ModelCases()[static_cast<std::size_t>(state.range(0))];
    const bool counter = state.range(1) != 0;
    zorvane::StudySetup setup;
    setup.model = c.model;
    setup.extras = c.extras;
    setup.sim.m_nLength = kLength;
    const auto maker =
        zorvane::FindPriceModel(c.model)->NewMaker(setup, zorvane::kSampleStartPrice);
    std::vector<double> prices(kLength + 1);
    zorvane::Generator stream;
    stream.seed(1);
    std::uint32_t pair = 0;
    for (auto _ : state) {
        zorvane::SeriesSource source;
        if (counter) {
            source.seed = 1;
            source.pair = pair++;
        } else {
            source.stream = &stream;
        }
        maker->Generate(source, prices.data());
        benchmark::DoNotOptimize(prices.data());
    }
    state.SetLabel(std::string(c.label) + (counter ? " counter" : " classic"));
}

// The bootstrap model over a source of 2001 prices (a walk's), counter generator, with the
// default record's trend on top: the figure to set beside "additive counter".
void BM_GenerateBootstrap(benchmark::State& state) {
    static const std::string path = [] {
        const std::string file = std::filesystem::temp_directory_path() / "bench-bootstrap.csv";
        std::ofstream out(file, std::ios::binary);
        out.precision(17);
        for (int s = 0; s < 2; ++s) {
            for (int i = s; i <= kLength - 50; ++i) {
                out << 100.0 + Inputs()[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)]
                    << "\n";
            }
        }
        return file;
    }();
    zorvane::StudySetup setup;
    setup.model = "bootstrap";
    setup.generator = zorvane::GeneratorKind::Counter;
    setup.extras = {{"source", path}};
    setup.sim.m_nLength = kLength;
    const auto maker =
        zorvane::FindPriceModel("bootstrap")->NewMaker(setup, zorvane::kSampleStartPrice);
    std::vector<double> prices(kLength + 1);
    std::uint32_t pair = 0;
    for (auto _ : state) {
        zorvane::SeriesSource source;
        source.seed = 1;
        source.pair = pair++;
        maker->Generate(source, prices.data());
        benchmark::DoNotOptimize(prices.data());
    }
    state.SetLabel("bootstrap counter");
}

BENCHMARK(BM_GenerateBootstrap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"rule", "criterion"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TradingSearch)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"rule", "criterion"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Generate)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"model", "counter"})
    ->Unit(benchmark::kMicrosecond);

// Time per setting of each search, and each against the t-test rule's at the same criterion;
// with repetitions, of the medians.
class PerSetting : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool search = run.run_name.function_name == "BM_Search" ||
                                run.run_name.function_name == "BM_TradingSearch";
            if (run.error_occurred ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            if (run.run_name.function_name == "BM_Generate") {
                // "garch-student counter": by generator, then model.
                const std::string& label = run.report_label;
                const std::size_t space = label.rfind(' ');
                series_[{label.substr(space + 1), label.substr(0, space)}] =
                    run.GetAdjustedCPUTime();
            }
            if (!search) {
                continue;
            }
            const double perSetting = run.GetAdjustedRealTime() / run.counters.at("settings");
            const std::string criterion =
                run.run_name.args.substr(run.run_name.args.rfind(':') + 1);
            lines_[{criterion, run.report_label}] = perSetting;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [key, perSetting] : lines_) {
            const auto base = lines_.find({key.first, "ttest"});
            std::printf("per setting, criterion %s, %-10s %8.3f us, %.2fx the t-test rule's\n",
                        key.first.c_str(), key.second.c_str(), perSetting,
                        base != lines_.end() ? perSetting / base->second : 0.0);
        }
        for (const auto& [key, time] : series_) {
            const auto base = series_.find({key.first, "additive"});
            std::printf("series, %-7s %-16s %7.2f us (CPU), %.2fx the additive model's\n",
                        key.first.c_str(), key.second.c_str(), time,
                        base != series_.end() ? time / base->second : 0.0);
        }
    }

private:
    // By criterion and rule.
    std::map<std::pair<std::string, std::string>, double> lines_;
    // A series' time by generator and model.
    std::map<std::pair<std::string, std::string>, double> series_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerSetting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

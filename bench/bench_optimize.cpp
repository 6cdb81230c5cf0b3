// The grid search at N = 100 and N = 1050 under both criteria, and one signal pass at the same
// lengths: the fast and the literal step-by-step version on the same series, in one run. After
// the table the program prints the speed-up of each pair, literal time over fast time (with
// --benchmark_repetitions, of the fastest repetitions, which a busy machine disturbs least).
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/optimize.h"
#include "core/reference/literal.h"
#include "core/series.h"
#include "core/signal.h"

namespace {

constexpr int kSeriesCount = 16;

// Base series as the single run builds them, with the default simulation record: noise 0.1,
// seed price 10.3, lambda 0.09, angle average 0, angle variation 0.01.
const std::vector<std::vector<double>>& Inputs(int N) {
    static std::map<int, std::vector<std::vector<double>>> cache;
    auto& series = cache[N];
    if (series.empty()) {
        zorvane::Generator gen;
        gen.seed(1);
        const auto size = static_cast<std::size_t>(N) + 1;
        std::vector<double> noise(size), trend(size);
        for (int s = 0; s < kSeriesCount; ++s) {
            std::vector<double> prices(size);
            zorvane::GenBrownian(0.1, N, noise.data(), gen);
            zorvane::GenTrend(0.09, 0.0, 0.01, N, trend.data(), gen);
            zorvane::MakePrice(noise.data(), trend.data(), N, 10.3, prices.data());
            series.push_back(std::move(prices));
        }
    }
    return series;
}

template <class Search> void RunSearch(benchmark::State& state, Search search) {
    const int N = static_cast<int>(state.range(0));
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(1)));
    const auto& series = Inputs(N);
    std::size_t next = 0;
    for (auto _ : state) {
        int window = zorvane::kFallbackWindow;
        double level = zorvane::kFallbackLevel;
        const double best = search(series[next].data(), N, &window, &level, criterion);
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(window);
        benchmark::DoNotOptimize(level);
        next = (next + 1) % series.size();
    }
}

void BM_OptimizeFast(benchmark::State& state) {
    RunSearch(state, [](const double* prices, int N, int* window, double* level,
                        zorvane::Criterion criterion) {
        return zorvane::Optimize(prices, N, window, level, criterion);
    });
}

void BM_OptimizeFastWorkspace(benchmark::State& state) {
    zorvane::OptimizerWorkspace workspace;
    RunSearch(state, [&](const double* prices, int N, int* window, double* level,
                         zorvane::Criterion criterion) {
        return workspace.Optimize(prices, N, window, level, criterion);
    });
}

void BM_OptimizeLiteral(benchmark::State& state) {
    RunSearch(state, [](const double* prices, int N, int* window, double* level,
                        zorvane::Criterion criterion) {
        return zorvane::reference::OptimizeLiteral(prices, N, window, level, criterion);
    });
}

void SearchArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"N", "criterion"});
    for (const int N : {100, 1050}) {
        for (const zorvane::Criterion criterion :
             {zorvane::Criterion::Income, zorvane::Criterion::Ratio}) {
            bench->Args({N, zorvane::OptimTypeOf(criterion)});
        }
    }
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_OptimizeFast)->Apply(SearchArgs);
BENCHMARK(BM_OptimizeFastWorkspace)->Apply(SearchArgs);
BENCHMARK(BM_OptimizeLiteral)->Apply(SearchArgs);

// One signal pass with window 5 at a grid level (as the study trades) and at a level off the
// grid, whose critical value the fast pass searches for on every call.
template <class Signal> void RunSignal(benchmark::State& state, Signal signal) {
    const int N = static_cast<int>(state.range(0));
    const double p = state.range(1) == 0 ? zorvane::GridLevel(8) : 0.07;
    const auto& series = Inputs(N);
    std::vector<int> signals(static_cast<std::size_t>(N) + 1);
    std::size_t next = 0;
    for (auto _ : state) {
        signal(signals.data(), series[next].data(), N, 5, p);
        benchmark::DoNotOptimize(signals.data());
        benchmark::ClobberMemory();
        next = (next + 1) % series.size();
    }
}

void BM_SignalFast(benchmark::State& state) {
    RunSignal(state, zorvane::CalcSignal);
}

void BM_SignalLiteral(benchmark::State& state) {
    RunSignal(state, zorvane::reference::CalcSignalLiteral);
}

void SignalArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"N", "off_grid"});
    for (const int N : {100, 1050}) {
        for (const int offGrid : {0, 1}) {
            bench->Args({N, offGrid});
        }
    }
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SignalFast)->Apply(SignalArgs);
BENCHMARK(BM_SignalLiteral)->Apply(SignalArgs);

// Console output plus the time per iteration of every benchmark, for the speed-up lines: the
// fastest repetition, or the median when only aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            const double time = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median" && !fastest_.count(name)) {
                    times_[name] = time;
                }
            } else if (!fastest_.count(name) || time < times_[name]) {
                fastest_.insert(name);
                times_[name] = time;
            }
        }
    }

    void PrintRatios() const {
        std::fflush(stdout);
        // The console table ends on a colour reset; start the ratios on a line of their own.
        std::printf("\n");
        for (const std::string what : {"Optimize", "Signal"}) {
            const std::string fast = "BM_" + what + "Fast/";
            for (const auto& [name, fastTime] : times_) {
                if (name.rfind(fast, 0) != 0) {
                    continue;
                }
                const std::string args = name.substr(fast.size());
                const auto literal = times_.find("BM_" + what + "Literal/" + args);
                if (literal != times_.end() && fastTime > 0.0) {
                    std::printf("speed-up %-8s %-22s literal / fast = %.1fx\n", what.c_str(),
                                args.c_str(), literal->second / fastTime);
                }
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> fastest_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

// The Monte Carlo sample: V base/test pairs, each optimised on its base series and traded
// unchanged on an independent test series.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/counter.h"
#include "core/optimize.h"
#include "core/random.h"
#include "study/progress.h"

namespace zorvane {

struct StudySetup;

inline constexpr double kSampleStartPrice = 10.7;

/// What an observer sees of one finished pair. The pointers are valid during the call only.
struct PairView {
    int index = 0;          // 0 .. V - 1 within this run
    std::uint64_t pair = 0; // the pair's number: index, or firstPair + index (counter)
    int N = 0;              // every series has N + 1 prices
    const double* basePrices = nullptr;
    const double* testPrices = nullptr;
    /// Every setting's scores on both series under the sample's criterion, when the observer
    /// wants them (PairObserver::WantsScores), else nullptr.
    const GridScores* baseScores = nullptr;
    const GridScores* testScores = nullptr;
    int traded = 0;     // grid index of the setting the pair was traded with
    bool chose = false; // the pair's own search chose it (else it was carried over)
    double baseIncome = 0, baseDrawdown = 0, testIncome = 0, testDrawdown = 0;
};

/// The study's per-pair extension point: something that reduces each pair, while its series
/// and scores are at hand, to a few figures, so that no pair need keep them.
///
/// Observe is called once for every pair, on the worker thread that ran it, as soon as the
/// setting it is traded with is known: for different pairs at the same time and in any order
/// (roughly the pair order, in which the pairs are handed to the threads). It must write only
/// what belongs to its pair (slot `index` of a vector
/// the observer sized to V, say) or lock what it shares. It must not throw; an exception ends
/// the run and is rethrown by RunSample.
class PairObserver {
public:
    virtual ~PairObserver() = default;
    /// Whether Observe reads the score surfaces: they cost a scoring of the test series.
    virtual bool WantsScores() const = 0;
    virtual void Observe(const PairView& pair) = 0;
};

/// How a sample is computed and what it hands out beyond the four arrays. A plain record, so
/// that every front end can fill it. The results never depend on the thread count.
struct SampleOptions {
    /// Worker threads; 0 means one per core. The results are bit-identical for any count.
    int threads = 0;
    /// The generator: the classic stream (below) or the counter generator (counterSeed).
    GeneratorKind generatorKind = GeneratorKind::Classic;
    /// Classic: the stream to draw from, required (RunSample throws std::invalid_argument
    /// without one). It is left exactly where the sequential algorithm leaves it.
    Generator* generator = nullptr;
    /// Counter: the key, and the number of the run's first pair, so that a study can be split
    /// into slices that give the same pairs as the whole. Pair numbers stay below 2^32. A pair
    /// whose search chooses no setting is traded with the grid's first one, so that every pair
    /// is a function of (seed, pair) alone.
    std::uint64_t counterSeed = 0;
    std::uint64_t firstPair = 0;
    /// Progress calls: BeginProgress(0, V), ShowProgress(1), V x StepProgress, ShowProgress(0).
    ProgressSink* progress = nullptr;
    /// The study whose rule and price model make and search the series (its N, the model's
    /// parameters and the criterion must be those of the arguments); nullptr means the trend
    /// rule on the walk, over the arguments and `grid`.
    const StudySetup* setup = nullptr;
    /// When set, receives the setting each pair was traded with (V entries each): its index,
    /// and the trend rule's window and level.
    std::vector<int>* settings = nullptr;
    std::vector<int>* windows = nullptr;
    std::vector<double>* levels = nullptr;
    /// The settings every search visits; the first one is traded until a search chooses one.
    SettingGrid grid = DefaultGrid();
    /// When set, receives the scores of every setting of every pair on its base and its test
    /// series (V entries each), under the sample's criterion.
    std::vector<GridScores>* baseScores = nullptr;
    std::vector<GridScores>* testScores = nullptr;
    /// When set, called once for every pair on the thread that searched it, right after the
    /// search on the base series: the pair's index, its base prices (N + 1 points) and the grid
    /// index the search chose, -1 for none. Calls for different pairs can run at the same time.
    std::function<void(int pair, const double* basePrices, int chosen)> onBaseSeries;
    /// Called for every pair (see PairObserver).
    std::vector<PairObserver*> observers;
    /// When set, read before every pair and once at the end: set to true (from any thread), it
    /// stops the run, and RunSample throws SampleCancelled with the outputs left incomplete.
    const std::atomic<bool>* cancel = nullptr;
};

/// What RunSample throws when its cancel flag was set.
class SampleCancelled : public std::runtime_error {
public:
    SampleCancelled() : std::runtime_error("sample: cancelled") {}
};

/// The highest pair number the counter generator names, plus one.
inline constexpr std::uint64_t kCounterPairLimit = std::uint64_t{1} << 32;

/// Runs the sample into the four caller-owned arrays of V doubles. With V <= 0 only the
/// progress calls happen.
void RunSample(double noise, double lambda, double angleAverage, double angleVariation,
               double* baseIncome, double* baseDrawdown, double* testIncome, double* testDrawdown,
               int N, int V, Criterion criterion, const SampleOptions& options = {});

} // namespace zorvane

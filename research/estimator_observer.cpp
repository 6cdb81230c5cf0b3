/*
 * Runs the estimators on each pair an observer is shown and turns the outcome into study figures.
 * WantEstimators puts the name and the test options into Wants, MakeEstimators reads them back to
 * build the observer, Observe fills one slot of pairs_ per pair, and Finish summarises the slots
 * beside the carry-over's logits and the test incomes. Figures and Finish must walk the same
 * tables in the same order, because a value is matched to its head by position. The EstimatorsOf
 * functions fetch the detail that Finish stored.
 */
#include "research/estimator_observer.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "research/estimator_figures.h"
#include "study/observers.h"

namespace zorvane::research {

extern const char kEstimatorsObserver[] = "estimators";

namespace {

class EstimatorsObserver : public StudyObserver {
public:
    // A block count of 0 or less selects the default, and a negative sample volume gives no slots
    // instead of wrapping to a huge size. Outside the counter generator the seed is cut to 32 bits
    // and widened without sign, so -1 becomes 4294967295.
    EstimatorsObserver(const StudySetup& setup, const SnoopingOptions& tests)
        : setup_(setup), plan_(setup.cscvBlocks > 0 ? setup.cscvBlocks : kDefaultCscvBlocks),
          criterion_(CriterionOf(setup.sim.m_nOptimType)), tests_(tests),
          truth_(TruthFigures(tests)),
          pairs_(static_cast<std::size_t>(std::max(setup.hist.m_nSampleVolume, 0))) {
        // The bootstrap draws are keyed by the study's seed and the pair.
        tests_.seed = setup.generator == GeneratorKind::Counter
                          ? static_cast<std::uint64_t>(setup.seed)
                          : static_cast<std::uint32_t>(static_cast<std::int32_t>(setup.seed));
    }

    std::string_view Name() const override { return kEstimatorsObserver; }
    // The measured logits the estimates are set beside.
    std::vector<std::string> Needs() const override { return {kCarryOverObserver}; }
    std::vector<FigureHead> Figures() const override {
        std::vector<FigureHead> heads = HeadsOf(EstimatorFigures());
        if (tests_.Any()) {
            for (FigureHead& head : HeadsOf(truth_)) {
                heads.push_back(std::move(head));
            }
        }
        return heads;
    }
    bool WantsScores() const override { return false; }

    // Writes just the slot at the pair's index and sets the pair number on a local copy of the
    // options, so tests_ stays the same for each call. A pair without a choice passes -1.
    void Observe(const PairView& pair) override {
        SnoopingOptions tests = tests_;
        tests.pair = static_cast<std::uint32_t>(pair.index);
        pairs_[static_cast<std::size_t>(pair.index)] =
            EstimatePair(plan_, pair.basePrices, pair.N, criterion_, pair.chose ? pair.traded : -1,
                         setup_, &tests);
    }

    // Moves pairs_ into the result, so it can run once per observer; the move comes last because
    // the summary still reads the estimates.
    ObserverResult Finish(const StudyResult& result) override {
        if (!result.carryOver) {
            throw std::logic_error("estimators: the carry-over did not run");
        }
        // No pair has a true edge when no trend is drawn at all.
        const bool trendless = setup_.sim.m_dAngleAverage == 0 && setup_.sim.m_dAngleVariation == 0;
        EstimatorsResult estimators;
        estimators.summary = SummarizeEstimates(plan_, pairs_, result.carryOver->logits,
                                                result.testIncome, trendless);
        ObserverResult finished;
        AppendFigureValues(finished.values, EstimatorFigures(), estimators.summary);
        if (tests_.Any()) {
            AppendFigureValues(finished.values, truth_, estimators.summary.truth);
        }
        estimators.pairs = std::move(pairs_);
        finished.detail = std::move(estimators);
        return finished;
    }

private:
    StudySetup setup_;
    CscvPlan plan_;
    Criterion criterion_;
    SnoopingOptions tests_;
    FigureTable<TruthTable> truth_;
    std::vector<PairEstimate> pairs_;
};

std::unique_ptr<StudyObserver> MakeEstimators(const StudySetup& setup, const Wants& wants) {
    SnoopingOptions tests;
    if (const auto found = wants.observerOptions.find(kEstimatorsObserver);
        found != wants.observerOptions.end()) {
        // The pointer form of any_cast gives null on another type instead of throwing
        // bad_any_cast, which lets the error name the expected type.
        const auto* given = std::any_cast<SnoopingOptions>(&found->second);
        if (given == nullptr) {
            throw std::invalid_argument(
                "estimators: the options must be research::SnoopingOptions");
        }
        tests = *given;
    }
    return std::make_unique<EstimatorsObserver>(setup, tests);
}

const RegisterStudyObserver kRegistration{kEstimatorsObserver, MakeEstimators};

} // namespace

// A repeated call doesn't list the name twice, but its options replace the earlier ones.
void WantEstimators(Wants& wants, const SnoopingOptions& tests) {
    if (std::find(wants.observe.begin(), wants.observe.end(), kEstimatorsObserver) ==
        wants.observe.end()) {
        wants.observe.emplace_back(kEstimatorsObserver);
    }
    wants.observerOptions[kEstimatorsObserver] = tests;
}

// The pointer refers into `result` and is valid no longer than it. It is also null when the detail
// holds another type.
const EstimatorsResult* EstimatorsOf(const StudyResult& result) {
    const ObservedFigures* observed = result.Observed(kEstimatorsObserver);
    return observed != nullptr ? std::any_cast<EstimatorsResult>(&observed->detail) : nullptr;
}

EstimatorsResult* EstimatorsOf(StudyResult& result) {
    ObservedFigures* observed = result.Observed(kEstimatorsObserver);
    return observed != nullptr ? std::any_cast<EstimatorsResult>(&observed->detail) : nullptr;
}

} // namespace zorvane::research

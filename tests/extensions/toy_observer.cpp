// A toy study observer, registered by the one line that any file of a program may hold: the
// proof that an estimator or a report needs no other file. "toy-gap" keeps each pair's test
// income less its base income and whether its own search chose its setting, and reads the
// carry-over's logits, which it needs.
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "study/observers.h"
#include "study/study.h"

namespace zorvane {
namespace {

class ToyGapObserver : public StudyObserver {
public:
    explicit ToyGapObserver(const StudySetup& setup)
        : gaps_(static_cast<std::size_t>(std::max(setup.hist.m_nSampleVolume, 0))),
          chose_(gaps_.size(), 0) {}

    std::string_view Name() const override { return "toy-gap"; }
    std::vector<std::string> Needs() const override { return {kCarryOverObserver}; }
    std::vector<FigureHead> Figures() const override {
        return {{"toy_chose", FigureKind::Integer, "pairs"},
                {"toy_mean_gap", FigureKind::Real, "price"},
                {"toy_mean_logit", FigureKind::Real, "logit"}};
    }
    bool WantsScores() const override { return false; }
    void Observe(const PairView& pair) override {
        const auto i = static_cast<std::size_t>(pair.index);
        gaps_[i] = pair.testIncome - pair.baseIncome;
        chose_[i] = pair.chose ? 1 : 0;
    }
    ObserverResult Finish(const StudyResult& result) override {
        if (!result.carryOver) {
            throw std::logic_error("toy-gap: no carry-over");
        }
        // Summed in pair order, so that the figures do not depend on the threads.
        std::int64_t chose = 0;
        double gap = 0, logit = 0;
        int logits = 0;
        for (std::size_t i = 0; i < gaps_.size(); ++i) {
            chose += chose_[i];
            gap += gaps_[i];
            if (const double l = result.carryOver->logits[i]; std::isfinite(l)) {
                logit += l;
                ++logits;
            }
        }
        const double pairs = static_cast<double>(gaps_.size());
        return {{chose, gap / pairs, logit / logits}, {}};
    }

private:
    std::vector<double> gaps_;
    std::vector<char> chose_;
};

const RegisterStudyObserver kToyGap{"toy-gap", [](const StudySetup& setup, const Wants&) {
                                        return std::make_unique<ToyGapObserver>(setup);
                                    }};

} // namespace
} // namespace zorvane

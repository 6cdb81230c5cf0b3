// The registry of study observers: what a study makes of the names it is given, in what order it
// finishes them, and what it refuses; the carry-over through it against the carry-over of the
// kept surfaces.
#include "study/observers.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "study/carry_over.h"
#include "study/figures.h"
#include "study/study.h"

namespace zorvane {
namespace {

// An observer that sees nothing of the pairs: its one figure is how many observers had
// finished before it, and it declares `figures` and gives `values`, which need not match.
class Probe : public StudyObserver {
public:
    Probe(std::string name, std::vector<std::string> needs, std::vector<FigureHead> figures = {},
          std::vector<FigureValue> values = {}, bool counted = true)
        : name_(std::move(name)), needs_(std::move(needs)), figures_(std::move(figures)),
          values_(std::move(values)), counted_(counted) {
        // The extra head goes in front, and Finish puts its value in front too, so heads and
        // values stay aligned. With counted false the probe declares and gives exactly what it was
        // handed, which lets a test set up a mismatch.
        if (counted_) {
            figures_.insert(figures_.begin(),
                            {"finished_before", FigureKind::Integer, "observers"});
        }
    }
    std::string_view Name() const override { return name_; }
    std::vector<std::string> Needs() const override { return needs_; }
    std::vector<FigureHead> Figures() const override { return figures_; }
    bool WantsScores() const override { return false; }
    void Observe(const PairView&) override {}
    // Doubles as the check of the finishing order: a need that has no entry in the result yet
    // means this observer was finished too early, and the throw makes the running test fail.
    ObserverResult Finish(const StudyResult& result) override {
        for (const std::string& need : needs_) {
            if (result.Observed(need) == nullptr) {
                throw std::logic_error(name_ + " finished before " + need);
            }
        }
        ObserverResult finished{values_, std::string("detail of ") + name_};
        if (counted_) {
            // The entries already in result.observed are the observers finished before this one,
            // so the second to finish reports 1 and the third 2.
            finished.values.insert(finished.values.begin(),
                                   static_cast<std::int64_t>(result.observed.size()));
        }
        return finished;
    }

private:
    std::string name_;
    std::vector<std::string> needs_;
    std::vector<FigureHead> figures_;
    std::vector<FigureValue> values_;
    bool counted_;
};

// The lambda captures copies, since the factory stays in the registry long after these arguments
// are gone. Each call builds a fresh Probe, so studies share no observer.
StudyObserverFactory ProbeOf(std::string name, std::vector<std::string> needs) {
    return [=](const StudySetup&, const Wants&) { return std::make_unique<Probe>(name, needs); };
}

// These objects register their factories during static initialization, before a test looks a name
// up. probe-first is registered before the probe-second it needs, so an order taken from
// registration alone would finish them the wrong way round.
const RegisterStudyObserver kFirst{"probe-first", ProbeOf("probe-first", {"probe-second"})};
const RegisterStudyObserver kSecond{"probe-second", ProbeOf("probe-second", {"carry_over"})};
// Each of the two needs the other, so no finishing order exists. Registering them does no harm:
// the loop is refused when a study asks for one of them.
const RegisterStudyObserver kLoopOne{"probe-loop-one",
                                     ProbeOf("probe-loop-one", {"probe-loop-two"})};
const RegisterStudyObserver kLoopTwo{"probe-loop-two",
                                     ProbeOf("probe-loop-two", {"probe-loop-one"})};
// The factory's observer answers to another name than the one it is registered under. Needs and
// results are looked up by name, so such an observer could not be found again.
const RegisterStudyObserver kMisnamed{"probe-misnamed", ProbeOf("probe-other-name", {})};
// Values that do not match the figures declared: one too few, and a whole number for a real.
const RegisterStudyObserver kShort{"probe-short", [](const StudySetup&, const Wants&) {
                                       return std::make_unique<Probe>(
                                           "probe-short", std::vector<std::string>{},
                                           std::vector<FigureHead>{{"a", FigureKind::Real, ""}},
                                           std::vector<FigureValue>{}, false);
                                   }};
// One value for one declared figure, so a check of the counts alone would let this through; the
// kind has to be compared as well.
const RegisterStudyObserver kWrongKind{"probe-wrong-kind", [](const StudySetup&, const Wants&) {
                                           return std::make_unique<Probe>(
                                               "probe-wrong-kind", std::vector<std::string>{},
                                               std::vector<FigureHead>{{"a", FigureKind::Real, ""}},
                                               std::vector<FigureValue>{std::int64_t{1}}, false);
                                       }};

// Copies the names out as strings, because Name() only lends a view into an observer and the list
// passed in may be a temporary, as in the test below.
std::vector<std::string> NamesOf(const std::vector<std::unique_ptr<StudyObserver>>& observers) {
    std::vector<std::string> names;
    for (const auto& observer : observers) {
        names.emplace_back(observer->Name());
    }
    return names;
}

// The fixed seed makes repeated runs comparable, and the small sizes keep the many runs below
// short. Tests change single fields on the returned copy.
StudySetup SmallStudy() {
    StudySetup setup;
    setup.seed = 5;
    setup.sim.m_nLength = 60;
    setup.hist.m_nSampleVolume = 12;
    return setup;
}

TEST(StudyObservers, MakesEachWantedOneOnceAfterWhatItNeeds) {
    const std::vector<std::string> names = StudyObserverNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), kCarryOverObserver); // the built-in one first
    // For example, probe-first needs probe-second, which needs carry_over, so asking for
    // probe-first alone makes all three, the deepest need first. Asking for it twice, with
    // probe-second and the carryOver flag besides, still makes three.
    const struct {
        bool carryOver;
        std::vector<std::string> observe;
        std::vector<std::string> made;
    } cases[] = {
        {false, {}, {}},
        {true, {}, {"carry_over"}},
        {true, {"carry_over"}, {"carry_over"}},
        {false, {"probe-second"}, {"carry_over", "probe-second"}},
        {false, {"probe-first"}, {"carry_over", "probe-second", "probe-first"}},
        {true,
         {"probe-first", "probe-second", "probe-first"},
         {"carry_over", "probe-second", "probe-first"}},
        {false, {"probe-second", "probe-first"}, {"carry_over", "probe-second", "probe-first"}},
    };
    for (const auto& c : cases) {
        Wants wants;
        wants.carryOver = c.carryOver;
        wants.observe = c.observe;
        EXPECT_EQ(NamesOf(MakeStudyObservers(SmallStudy(), wants)), c.made);
    }
}

TEST(StudyObservers, RefuseUnknownNamesLoopsMisnamedFactoriesAndASecondRegistration) {
    // Caught by hand instead of with EXPECT_THROW because the text matters: it must name the
    // unknown observer and list the ones to choose from, the registered probes included.
    try {
        MakeStudyObserver("no-such", SmallStudy(), Wants{});
        ADD_FAILURE() << "no throw";
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("observe: no-such is not an observer; choose carry_over, "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("probe-first"), std::string::npos) << message;
    }
    // Naming one member of the loop is enough, as its needs lead to the other and back. The
    // refusal must come from RunStudy too, not just from the call that makes the observers.
    Wants loop;
    loop.observe = {"probe-loop-one"};
    EXPECT_THROW(MakeStudyObservers(SmallStudy(), loop), std::invalid_argument);
    EXPECT_THROW(RunStudy(SmallStudy(), loop), std::invalid_argument);
    // A wrong registration is a logic_error where a wrong request is an invalid_argument. The
    // second type derives from the first, so these checks would accept either.
    EXPECT_THROW(MakeStudyObserver("probe-misnamed", SmallStudy(), Wants{}), std::logic_error);
    EXPECT_THROW(RegisterStudyObserver("carry_over", ProbeOf("carry_over", {})), std::logic_error);
    EXPECT_THROW(RegisterStudyObserver("probe-new", nullptr), std::logic_error);
}

TEST(RunStudy, FinishesTheObserversInOrderAndKeepsTheirFiguresByName) {
    Wants wants;
    wants.observe = {"probe-first"};
    const StudyResult result = RunStudy(SmallStudy(), wants);
    // One name asked for, three entries kept: carry_over and probe-second come in as needs and
    // leave their figures in the result as well.
    ASSERT_EQ(result.observed.size(), 3u);
    for (std::size_t i = 0; i < result.observed.size(); ++i) {
        const ObservedFigures& observed = result.observed[i];
        SCOPED_TRACE(observed.name);
        // Compares addresses: the lookup must hand back the entry inside result.observed, not an
        // equal one from elsewhere.
        EXPECT_EQ(result.Observed(observed.name), &observed);
        ASSERT_EQ(observed.values.size(), observed.figures.size());
        // Entry 0 is the carry-over, which has no finished_before figure. For the probes that
        // figure leads the values, so it must equal their own position: 1 for probe-second, 2 for
        // probe-first.
        if (i > 0) {
            EXPECT_EQ(std::get<std::int64_t>(observed.values[0]), static_cast<std::int64_t>(i));
            EXPECT_EQ(*std::any_cast<std::string>(&observed.detail), "detail of " + observed.name);
        }
    }
    EXPECT_EQ(result.observed[0].name, kCarryOverObserver);
    // Registered but not asked for or needed, so the lookup gives null.
    EXPECT_EQ(result.Observed("probe-loop-one"), nullptr);
}

TEST(RunStudy, RefusesAnObserverWhoseValuesAreNotTheFiguresItDeclares) {
    for (const char* name : {"probe-short", "probe-wrong-kind"}) {
        SCOPED_TRACE(name);
        Wants wants;
        wants.observe = {name};
        EXPECT_THROW(RunStudy(SmallStudy(), wants), std::logic_error);
    }
}

TEST(RunStudy, TheCarryOverByNameIsTheCarryOverOfTheKeptSurfaces) {
    for (const int criterion : {0, 1}) {
        for (const GeneratorKind generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
            for (const int threads : {1, 3}) {
                // Packs the three loop variables into one number for the failure message: threads
                // in the last digit, the generator before it, the criterion in the hundreds.
                SCOPED_TRACE(criterion * 100 + static_cast<int>(generator) * 10 + threads);
                StudySetup setup = SmallStudy();
                setup.sim.m_nOptimType = criterion;
                setup.generator = generator;
                Wants wants;
                wants.threads = threads;
                // Settings and scores are kept only so that the carry-over can be computed again
                // below from the finished result. The observer has to reach the same bits from the
                // pairs as they go by, with 1 thread and with 3.
                wants.settings = true;
                wants.scores = true;
                wants.observe = {kCarryOverObserver};
                const StudyResult result = RunStudy(setup, wants);
                ASSERT_TRUE(result.carryOver.has_value());
                const CarryOver kept = ComputeCarryOver(
                    result.baseScores, result.testScores, result.settings, result.baseIncome,
                    result.baseDrawdown, result.testIncome, result.testDrawdown,
                    CriterionOf(criterion), TrendSettings(setup.grid));
                const ObservedFigures* observed = result.Observed(kCarryOverObserver);
                ASSERT_NE(observed, nullptr);
                EXPECT_EQ(observed->figures, HeadsOf(CarryOverFigures()));
                // Its whole result is the study's carry-over, not kept twice.
                EXPECT_FALSE(observed->detail.has_value());
                std::vector<FigureValue> expected;
                AppendFigureValues(expected, CarryOverFigures(), kept);
                ASSERT_EQ(observed->values.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    SCOPED_TRACE(observed->figures[i].name);
                    // Alternative 0 is the integer and 1 the real. The index is compared
                    // separately below, since an integer and a double can share a bit pattern;
                    // bits rather than == let a NaN figure match itself.
                    const auto bits = [](const FigureValue& v) {
                        return v.index() == 0 ? static_cast<std::uint64_t>(std::get<0>(v))
                                              : std::bit_cast<std::uint64_t>(std::get<1>(v));
                    };
                    EXPECT_EQ(observed->values[i].index(), expected[i].index());
                    EXPECT_EQ(bits(observed->values[i]), bits(expected[i]));
                }
                ASSERT_EQ(result.carryOver->logits.size(), kept.logits.size());
                for (std::size_t i = 0; i < kept.logits.size(); ++i) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(result.carryOver->logits[i]),
                              std::bit_cast<std::uint64_t>(kept.logits[i]));
                }
                EXPECT_EQ(result.carryOver->meanTest.cells, kept.meanTest.cells);
                EXPECT_EQ(result.carryOver->choiceCounts.cells, kept.choiceCounts.cells);
            }
        }
    }
}

// The token is set before the run starts. The carry-over that probe-first pulls in must be absent
// too, so a caller has to ask Done() before it reads any figure.
TEST(RunStudy, ACancelledStudyFinishesNoObserver) {
    CancelToken cancel;
    cancel.Cancel();
    Wants wants;
    wants.observe = {"probe-first"};
    const StudyResult result = RunStudy(SmallStudy(), wants, nullptr, &cancel);
    EXPECT_FALSE(result.Done());
    EXPECT_TRUE(result.observed.empty());
    EXPECT_FALSE(result.carryOver.has_value());
}

} // namespace
} // namespace zorvane
